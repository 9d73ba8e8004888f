// The write watch on physical memory: watched pages are read-only in every view, and the fault
// handler runs the invalidation callbacks on the writing thread, then lets the write through.
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "core/crash_internal.h"
#include "core/internal_log.h"
#include "core/memory_internal.h"
#include "rex/memory/memory.h"

namespace rex::memory {
namespace {

constexpr uint32_t kPageCount = kPhysicalMemorySize / kPageSize;

// Memories the fault handler searches; a process has one, tests may have a few.
std::array<std::atomic<Memory*>, 8> watched_memories{};
struct sigaction previous_action;
std::once_flag handler_installed;

void FaultHandler(int signal, siginfo_t* info, void* context) {
  auto* address = static_cast<uint8_t*>(info->si_addr);
  if (info->si_code == SEGV_ACCERR) {
    for (auto& slot : watched_memories) {
      Memory* memory = slot.load();
      if (memory && memory->HandleWriteWatchFault(address)) return;
    }
  }
  crash::ReportFatalFault(address);
  if ((previous_action.sa_flags & SA_SIGINFO) && previous_action.sa_sigaction) {
    previous_action.sa_sigaction(signal, info, context);
  } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal);
  } else {
    // The faulting instruction runs again and ends the process the default way.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGSEGV, &action, nullptr);
  }
}

// The page-aligned physical range [first, end) that covers [address, address + length), clipped
// to physical memory.
std::pair<uint64_t, uint64_t> PhysicalPageSpan(uint32_t address, uint32_t length) {
  uint64_t first = address & ~uint64_t(kPageSize - 1);
  uint64_t end = std::min<uint64_t>(
      (uint64_t(address) + length + kPageSize - 1) & ~uint64_t(kPageSize - 1), kPhysicalMemorySize);
  return {first, end};
}

void InstallFaultHandler() {
  std::call_once(handler_installed, [] {
    struct sigaction action = {};
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_action);
  });
}

}  // namespace

struct Memory::WatchState {
  struct Callback {
    PhysicalMemoryInvalidationCallback fn;
    void* context;
  };
  std::mutex mutex;
  std::vector<std::unique_ptr<Callback>> callbacks;
  // Per page: 0 when not watched, else the arming that watches it (from 1, counting up), so a
  // fault ends only the watches that existed when it happened.
  std::vector<uint32_t> armed = std::vector<uint32_t>(kPageCount, 0);
  uint32_t last_arming = 0;
};

Memory::Memory() = default;

Memory::~Memory() { Unmap(); }

void Memory::CreateWatchState() { watch_ = std::make_unique<WatchState>(); }

void RegisterWriteWatchMemory(Memory* memory) {
  InstallFaultHandler();
  for (auto& slot : watched_memories) {
    Memory* expected = nullptr;
    if (slot.compare_exchange_strong(expected, memory)) return;
  }
  RuntimeLog(spdlog::level::warn, "Guest memory: too many instances; its write watch is off");
}

void UnregisterWriteWatchMemory(Memory* memory) {
  for (auto& slot : watched_memories) {
    Memory* expected = memory;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void* Memory::RegisterPhysicalMemoryInvalidationCallback(
    PhysicalMemoryInvalidationCallback callback, void* callback_context) {
  if (!watch_) return nullptr;
  std::lock_guard lock(watch_->mutex);
  watch_->callbacks.push_back(
      std::make_unique<WatchState::Callback>(WatchState::Callback{callback, callback_context}));
  return watch_->callbacks.back().get();
}

void Memory::UnregisterPhysicalMemoryInvalidationCallback(void* handle) {
  if (!watch_) return;
  std::lock_guard lock(watch_->mutex);
  std::erase_if(watch_->callbacks, [handle](const auto& cb) { return cb.get() == handle; });
}

void Memory::EnablePhysicalMemoryAccessCallbacks(uint32_t physical_address, uint32_t length,
                                                 bool enable_invalidation_notifications,
                                                 bool enable_data_providers) {
  if (!enable_invalidation_notifications || !watch_ || length == 0) return;
  auto [start, end] = PhysicalPageSpan(physical_address, length);
  if (start >= end) return;
  std::lock_guard lock(watch_->mutex);
  uint32_t arming = ++watch_->last_arming;
  std::fill(watch_->armed.begin() + start / kPageSize, watch_->armed.begin() + end / kPageSize,
            arming);
  for (uint32_t view : kPhysicalViews) mprotect(membase_ + view + start, end - start, PROT_READ);
}

bool Memory::HandleWriteWatchFault(uint8_t* host_address) {
  if (!membase_ || !watch_ || host_address < membase_) return false;
  uint64_t offset = host_address - membase_;
  // Relative to the highest view at or below the address; none below the lowest view.
  uint64_t physical = kPhysicalMemorySize;
  for (uint32_t view : kPhysicalViews) {
    if (offset >= view) physical = offset - view;
  }
  if (physical >= kPhysicalMemorySize) return false;
  auto page = static_cast<uint32_t>(physical & ~uint64_t(kPageSize - 1));

  std::vector<WatchState::Callback> callbacks;
  uint32_t armed_before;
  {
    std::lock_guard lock(watch_->mutex);
    // Another thread may have ended the watch of this page since the fault: just retry.
    if (!watch_->armed[page / kPageSize]) return true;
    armed_before = watch_->last_arming;
    for (const auto& cb : watch_->callbacks) callbacks.push_back(*cb);
  }

  // The written page, then each range a callback asked to end.
  std::vector<std::pair<uint64_t, uint64_t>> ends = {{page, uint64_t(page) + kPageSize}};
  for (const auto& cb : callbacks) {
    auto [start, length] = cb.fn(cb.context, page, kPageSize, false);
    if (length == 0) continue;
    auto [lo, hi] = PhysicalPageSpan(start, length);
    if (lo < hi) ends.emplace_back(lo, hi);
  }

  std::lock_guard lock(watch_->mutex);
  // Unprotect each run of pages in those ranges that was watched before the fault, and the
  // written page in any case (the write must go through); every other page stays watched.
  for (const auto& [lo, hi] : ends) {
    uint64_t run_start = hi;
    for (uint64_t p = lo; p <= hi; p += kPageSize) {
      uint32_t arming = p < hi ? watch_->armed[p / kPageSize] : 0;
      if (arming && (arming <= armed_before || p == page)) {
        watch_->armed[p / kPageSize] = 0;
        if (run_start == hi) run_start = p;
      } else if (run_start != hi) {
        for (uint32_t view : kPhysicalViews) {
          mprotect(membase_ + view + run_start, p - run_start, PROT_READ | PROT_WRITE);
        }
        run_start = hi;
      }
    }
  }
  return true;
}

}  // namespace rex::memory
