// Interrupt-disabled regions on the global critical region, and reserved stores, across threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "rex/memory/memory.h"
#include "tarnwell_pch.h"
#include "thread_state.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWord = 0xA0001000;  // physical memory: always mapped

rex::memory::Memory& SharedMemory() {
  static rex::memory::Memory* memory = [] {
    auto* m = new rex::memory::Memory();
    EXPECT_TRUE(m->Initialize());
    return m;
  }();
  return *memory;
}

// Runs fn on another thread; false when it has not finished within the time (a deadlock, as the
// time is far above what the work takes on a loaded machine).
template <typename Fn>
bool FinishesWithin(std::chrono::milliseconds limit, Fn fn) {
  auto done = std::async(std::launch::async, fn);
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(InterruptRegion, NestedRegionsOnOneThreadDoNotDeadlockAndHideEE) {
  EXPECT_TRUE(FinishesWithin(30s, [] {
    PPCContext ctx{};
    ctx.msr = 0x9032;
    EXPECT_EQ(rex::ppc::ReadMachineState(), rex::ppc::kMsrEE);
    rex::ppc::EnterInterruptRegion(ctx, 0x1032);
    EXPECT_EQ(ctx.msr, 0x1032u);  // EE and RI taken from rS, the rest kept
    rex::ppc::EnterInterruptRegion(ctx, 0x0000);
    EXPECT_EQ(ctx.msr, 0x1012u);
    EXPECT_EQ(rex::ppc::ReadMachineState(), 0u);
    rex::ppc::LeaveInterruptRegion(ctx, 0x0000);
    EXPECT_EQ(rex::ppc::ReadMachineState(), 0u);
    rex::ppc::LeaveInterruptRegion(ctx, 0x9032);
    EXPECT_EQ(ctx.msr, 0x9032u);
    EXPECT_EQ(rex::ppc::ReadMachineState(), rex::ppc::kMsrEE);
  }));
}

TEST(InterruptRegion, NoThreadSeesEESetWhileAnotherIsInside) {
  PPCContext inside{};
  std::atomic<bool> entered{false}, leave{false};
  std::thread holder([&] {
    rex::ppc::EnterInterruptRegion(inside, 0);
    entered = true;
    while (!leave) std::this_thread::sleep_for(1ms);
    rex::ppc::LeaveInterruptRegion(inside, rex::ppc::kMsrEE);
  });
  while (!entered) std::this_thread::sleep_for(1ms);
  std::atomic<bool> read{false};
  std::atomic<uint64_t> seen{0xFFFF};
  std::atomic<pid_t> reader_tid{0};
  std::thread reader([&] {
    reader_tid = gettid();
    seen = rex::ppc::ReadMachineState();
    read = true;
  });
  // mfmsr elsewhere waits for the region to end rather than report EE set inside it: the reader
  // goes to sleep in its read, or returns, which it may not.
  EXPECT_TRUE(rex::test::WaitUntilAsleepOr(reader_tid, [&] { return read.load(); }))
      << "the reader neither returned nor waited within 30 s";
  EXPECT_FALSE(read);
  leave = true;
  holder.join();
  reader.join();
  EXPECT_EQ(seen, rex::ppc::kMsrEE);
}

TEST(InterruptRegion, RegionsOfAllThreadsExcludeOneAnother) {
  uint8_t* base = SharedMemory().virtual_membase();
  rex::ppc::StoreBE32(base, kWord, 0);
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> inside_reads{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      PPCContext ctx{};
      for (int i = 0; i < kRounds; ++i) {
        // The guest's guarded increment: a plain load and store inside two nested regions.
        ctx.r3 = kWord;
        sub_82531380(ctx, base);
        if (ctx.r3 == 0) ++inside_reads;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(rex::ppc::LoadBE32(base, kWord), uint32_t(kThreads * kRounds));
  EXPECT_EQ(inside_reads, kThreads * kRounds);
  EXPECT_EQ(rex::ppc::interrupt_region_depth.load(), 0u);
}

TEST(ReservedStore, StoreSucceedsOnlyWhileTheWordIsUnchanged) {
  uint8_t* base = SharedMemory().virtual_membase();
  PPCContext ctx{};
  ctx.xer.so = 1;
  rex::ppc::StoreBE32(base, kWord, 0x01020304);
  EXPECT_EQ(rex::ppc::LoadReserved(ctx, base, kWord), 0x01020304u);
  uint32_t raw;
  std::memcpy(&raw, rex::ppc::GuestToHost(base, kWord), 4);
  EXPECT_EQ(ctx.reservation, raw);  // as stored, not swapped
  ctx.cr0 = {1, 1, 1, 0};
  EXPECT_TRUE(rex::ppc::StoreConditional(ctx, base, kWord, 0x0A0B0C0D));
  EXPECT_EQ((std::array{ctx.cr0.lt, ctx.cr0.gt, ctx.cr0.eq, ctx.cr0.so}),
            (std::array<uint8_t, 4>{0, 0, 1, 1}));
  EXPECT_EQ(rex::ppc::LoadBE32(base, kWord), 0x0A0B0C0Du);

  rex::ppc::LoadReserved(ctx, base, kWord);
  rex::ppc::StoreBE32(base, kWord, 0x55555555);  // another thread's store
  ctx.xer.so = 0;
  EXPECT_FALSE(rex::ppc::StoreConditional(ctx, base, kWord, 0x66666666));
  EXPECT_EQ((std::array{ctx.cr0.lt, ctx.cr0.gt, ctx.cr0.eq, ctx.cr0.so}),
            (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(rex::ppc::LoadBE32(base, kWord), 0x55555555u);
}

TEST(ReservedStore, ContendedIncrementLoopsLoseNoUpdate) {
  uint8_t* base = SharedMemory().virtual_membase();
  rex::ppc::StoreBE32(base, kWord, 0);
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::vector<uint32_t>> old_values(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      PPCContext ctx{};
      old_values[t].reserve(kRounds);
      for (int i = 0; i < kRounds; ++i) {
        ctx.r3 = kWord;
        ctx.r4 = 1;
        sub_82531300(ctx, base);  // the guest's lwarx / stwcx. loop
        old_values[t].push_back(uint32_t(ctx.r3));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(rex::ppc::LoadBE32(base, kWord), uint32_t(kThreads * kRounds));
  // Each value was the old value of exactly one successful store.
  std::vector<uint32_t> all;
  for (const auto& v : old_values) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  std::vector<uint32_t> expected(kThreads * kRounds);
  std::iota(expected.begin(), expected.end(), 0u);
  EXPECT_EQ(all, expected);
}

}  // namespace
