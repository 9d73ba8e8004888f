// Guest memory: heaps and address translation, physical views, MMIO and the write watch.
#include "rex/memory/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "rex/memory/byte_order.h"
#include "rex/memory/ring_buffer.h"
#include "rex/ppc/memory.h"

namespace {

using rex::memory::Memory;

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory_.Initialize()); }
  Memory memory_;
};

TEST_F(MemoryTest, HeapOffsetsMatchTheGeneratedCodeRule) {
  struct Case {
    uint32_t address;
    bool has_heap;
    uint32_t offset;
  } cases[] = {{0x00010000, true, 0},  {0x40000000, true, 0},      {0x7F000000, false, 0},
               {0x7FC80000, false, 0}, {0x82000000, true, 0},      {0xA0000000, true, 0},
               {0xDFFFFFFF, true, 0},  {0xE0000000, true, 0x1000}, {0xFFFFFFFF, true, 0x1000}};
  uint8_t* base = memory_.virtual_membase();
  for (const Case& c : cases) {
    rex::memory::BaseHeap* heap = memory_.LookupHeap(c.address);
    ASSERT_EQ(heap != nullptr, c.has_heap) << std::hex << c.address;
    if (heap) {
      EXPECT_EQ(heap->host_address_offset(), c.offset) << std::hex << c.address;
    }
    EXPECT_EQ(memory_.TranslateVirtual(c.address), rex::ppc::GuestToHost(base, c.address))
        << std::hex << c.address;
  }
}

TEST_F(MemoryTest, PhysicalViewsShareTheSameBytes) {
  uint8_t* base = memory_.virtual_membase();
  rex::ppc::StoreBE32(base, 0xA0012340, 0x11223344);
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xC0012340), 0x11223344u);
  // 0xE0000000 + a lies at physical a + 0x1000.
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xE0011340), 0x11223344u);
  EXPECT_EQ(Memory::GetPhysicalAddress(0xE0011340), 0x12340u);
  EXPECT_EQ(Memory::GetPhysicalAddress(0xA0012340), 0x12340u);
  EXPECT_EQ(memory_.TranslatePhysical(0x12340), memory_.TranslateVirtual(0xA0012340));
  // The last byte of the top heap lies in the extra 4 KiB of the reservation.
  rex::ppc::StoreBE8(base, 0xFFFFFFFF, 0x5A);
  EXPECT_EQ(rex::ppc::LoadBE8(base, 0xFFFFFFFF), 0x5A);
}

TEST_F(MemoryTest, HeapAllocationsCommitAndDoNotOverlap) {
  rex::memory::BaseHeap* heap = memory_.virtual_heap();
  uint32_t a = 0, b = 0;
  ASSERT_TRUE(heap->Alloc(0x1000, 0, &a));
  ASSERT_TRUE(heap->Alloc(0x20000, 0x20000, &b));
  EXPECT_EQ(a % 0x10000, 0u);
  EXPECT_EQ(b % 0x20000, 0u);
  EXPECT_GE(b, a + 0x10000);  // a takes a whole 64 KiB page
  EXPECT_TRUE(heap->IsAllocated(b, 0x20000));
  rex::ppc::StoreBE32(memory_.virtual_membase(), b + 0x1FFFC, 0xCAFEF00D);
  EXPECT_FALSE(heap->AllocFixed(b + 0x10000, 0x1000));
  EXPECT_TRUE(heap->Release(a));
  EXPECT_FALSE(heap->Release(a));
  EXPECT_TRUE(heap->AllocFixed(a, 0x1000));
  uint32_t too_big = 0;
  EXPECT_FALSE(heap->Alloc(0x7FFFFFFF, 0, &too_big));
}

TEST(ByteOrder, CopyAndSwapUnaligned) {
  uint8_t src[9] = {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  uint8_t dst32[8] = {};
  rex::memory::copy_and_swap_32_unaligned(dst32, src + 1, 2);
  EXPECT_EQ(dst32[0], 0x78);
  EXPECT_EQ(dst32[3], 0x12);
  EXPECT_EQ(dst32[4], 0xF0);
  uint8_t dst16[5] = {};
  rex::memory::copy_and_swap_16_unaligned(dst16 + 1, src + 1, 2);
  EXPECT_EQ(dst16[1], 0x34);
  EXPECT_EQ(dst16[2], 0x12);
  EXPECT_EQ(dst16[3], 0x78);
}

TEST(RingBufferTest, ReadsWrapAtTheEnd) {
  uint8_t area[8] = {0, 0, 0, 1, 0, 0, 0, 2};
  rex::memory::RingBuffer ring(area, sizeof(area));
  ring.set_read_offset(4);
  EXPECT_EQ(ring.ReadBE32(), 2u);
  EXPECT_EQ(ring.read_offset(), 0u);
  EXPECT_EQ(ring.ReadBE32(), 1u);
}

struct MmioLog {
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  uint32_t reads = 0;
};

uint32_t MmioRead(void* ppc_context, void* context, uint32_t address) {
  static_cast<MmioLog*>(context)->reads++;
  return address ^ 0xFFFF0000;
}

void MmioWrite(void* ppc_context, void* context, uint32_t address, uint32_t value) {
  static_cast<MmioLog*>(context)->writes.emplace_back(address, value);
}

TEST_F(MemoryTest, MmioLoadsAndStoresReachTheirHandler) {
  MmioLog log;
  ASSERT_TRUE(
      memory_.AddVirtualMappedRange(0x7FC80000, 0xFFFF0000, 0xFFFF, &log, MmioRead, MmioWrite));
  EXPECT_FALSE(
      memory_.AddVirtualMappedRange(0x7FC8F000, 0xFFFFF000, 0xFFF, &log, MmioRead, MmioWrite));
  auto* handler = rex::runtime::MMIOHandler::global_handler();
  ASSERT_EQ(handler, memory_.mmio_handler());
  uint32_t value = 1;
  EXPECT_TRUE(handler->CheckLoad(0x7FC80714, &value));
  EXPECT_EQ(value, 0x80370714u);
  EXPECT_TRUE(handler->CheckStore(0x7FC8FFFC, 0xDEADBEEF));
  EXPECT_EQ(log.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x7FC8FFFC, 0xDEADBEEF}}));
  // Outside every range: a load still yields a value, and neither reaches the handler.
  value = 1;
  EXPECT_FALSE(handler->CheckLoad(0x7FC90000, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_FALSE(handler->CheckStore(0x7F000000, 5));
  EXPECT_EQ(log.reads, 1u);
  EXPECT_EQ(log.writes.size(), 1u);
}

// Records each invalidation with the thread it ran on, and answers with a chosen range.
struct WatchRecorder {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  std::vector<std::thread::id> threads;
  uint32_t answer_start = 0;
  uint32_t answer_length = 0;  // 0: the written range itself

  static std::pair<uint32_t, uint32_t> Callback(void* context, uint32_t start, uint32_t length,
                                                bool exact) {
    auto* self = static_cast<WatchRecorder*>(context);
    std::lock_guard lock(self->mutex);
    self->calls.emplace_back(start, length);
    self->threads.push_back(std::this_thread::get_id());
    if (self->answer_length) return {self->answer_start, self->answer_length};
    return {start, length};
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

TEST_F(MemoryTest, WriteWatchFiresOnTheWritingThreadForWatchedPagesOnly) {
  WatchRecorder recorder;
  void* handle =
      memory_.RegisterPhysicalMemoryInvalidationCallback(WatchRecorder::Callback, &recorder);
  uint8_t* base = memory_.virtual_membase();
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00100000, 0x2000, true, false);

  rex::ppc::StoreBE32(base, 0xA00FFFFC, 1);             // the page below
  rex::ppc::StoreBE32(base, 0xA0102000, 1);             // the page above
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0100000), 0u);  // reads never fire
  EXPECT_EQ(recorder.count(), 0u);

  std::thread::id writer;
  std::thread([&] {
    writer = std::this_thread::get_id();
    rex::ppc::StoreBE32(base, 0xC0101234, 0xABCD0123);  // another view of the second page
  }).join();
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.calls[0], (std::pair<uint32_t, uint32_t>{0x00101000, 0x1000}));
  EXPECT_EQ(recorder.threads[0], writer);
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0101234), 0xABCD0123u);  // the write went through

  // The callback answered with only the written page: the first page stays watched.
  rex::ppc::StoreBE32(base, 0xA0101000, 2);
  EXPECT_EQ(recorder.count(), 1u);
  rex::ppc::StoreBE32(base, 0xE00FF000, 3);  // physical 0x100000 through the top view
  ASSERT_EQ(recorder.count(), 2u);
  EXPECT_EQ(recorder.calls[1].first, 0x00100000u);
  EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0100000), 3u);
  memory_.UnregisterPhysicalMemoryInvalidationCallback(handle);
}

TEST_F(MemoryTest, WriteWatchEndsTheRangeTheCallbackReturns) {
  WatchRecorder recorder;
  memory_.RegisterPhysicalMemoryInvalidationCallback(WatchRecorder::Callback, &recorder);
  uint8_t* base = memory_.virtual_membase();
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00200000, 0x4000, true, false);
  recorder.answer_start = 0x00200000;
  recorder.answer_length = 0x3000;  // three of the four pages

  rex::ppc::StoreBE32(base, 0xA0201000, 1);
  rex::ppc::StoreBE32(base, 0xA0200000, 1);
  rex::ppc::StoreBE32(base, 0xA0202FFC, 1);
  EXPECT_EQ(recorder.count(), 1u);
  rex::ppc::StoreBE32(base, 0xA0203000, 1);  // the fourth page was still watched
  EXPECT_EQ(recorder.count(), 2u);

  // Arming again watches again.
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00200000, 1, true, false);
  rex::ppc::StoreBE8(base, 0xA0200FFF, 1);
  EXPECT_EQ(recorder.count(), 3u);
}

// A callback answering with a range away from the written page ends that range only, and a watch
// armed while the callbacks run survives the answer.
struct ReArmingRecorder {
  Memory* memory;
  int calls = 0;
  static std::pair<uint32_t, uint32_t> Callback(void* context, uint32_t start, uint32_t length,
                                                bool exact) {
    auto* self = static_cast<ReArmingRecorder*>(context);
    ++self->calls;
    self->memory->EnablePhysicalMemoryAccessCallbacks(0x00404000, 0x1000, true, false);
    return {0x00404000, 0x2000};  // the page just re-armed and the one after it
  }
};

TEST_F(MemoryTest, WriteWatchKeepsWatchesArmedDuringTheCallback) {
  ReArmingRecorder recorder{&memory_};
  memory_.RegisterPhysicalMemoryInvalidationCallback(ReArmingRecorder::Callback, &recorder);
  uint8_t* base = memory_.virtual_membase();
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00400000, 0x6000, true, false);

  rex::ppc::StoreBE32(base, 0xA0400000, 1);
  EXPECT_EQ(recorder.calls, 1);
  rex::ppc::StoreBE32(base, 0xA0405000, 1);  // ended by the first answer
  EXPECT_EQ(recorder.calls, 1);
  rex::ppc::StoreBE32(base, 0xA0402000, 1);  // between the written page and the answer: kept
  EXPECT_EQ(recorder.calls, 2);
  rex::ppc::StoreBE32(base, 0xA0404000, 1);  // re-armed by the second call's callback: kept
  EXPECT_EQ(recorder.calls, 3);
}

TEST_F(MemoryTest, WriteWatchFromManyThreads) {
  WatchRecorder recorder;
  memory_.RegisterPhysicalMemoryInvalidationCallback(WatchRecorder::Callback, &recorder);
  uint8_t* base = memory_.virtual_membase();
  memory_.EnablePhysicalMemoryAccessCallbacks(0x00300000, 0x1000, true, false);
  std::vector<std::thread> writers;
  for (uint32_t i = 0; i < 8; ++i) {
    writers.emplace_back([base, i] { rex::ppc::StoreBE32(base, 0xA0300000 + i * 4, i + 1); });
  }
  for (auto& t : writers) t.join();
  EXPECT_GE(recorder.count(), 1u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(rex::ppc::LoadBE32(base, 0xA0300000 + i * 4), i + 1);
}

TEST(MemoryFault, UnwatchedFaultStillCrashes) {
  EXPECT_DEATH(
      {
        Memory memory;
        if (memory.Initialize()) rex::ppc::StoreBE32(memory.virtual_membase(), 0x00010000, 1);
      },
      "fatal fault");
}

}  // namespace
