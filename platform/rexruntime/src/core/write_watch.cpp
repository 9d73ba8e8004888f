// The write watch on physical memory. Watched pages are read-only in every view; a store into
// one faults, and the fault handler ends the written page's watch and has the invalidation
// callbacks run on the writing thread before the store is retried.
//
// The callbacks do not run in the signal frame: the handler saves the interrupted context and
// points the thread at a trampoline, which runs them as ordinary code and then touches a guard
// page; that second fault puts the saved context back, and the store goes through. The fault
// path itself allocates nothing, logs only with write(2), and takes one lock, the protection
// lock, which is never held across a store into guest memory, so a faulting thread cannot hold
// it already.
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "core/crash_internal.h"
#include "core/internal_log.h"
#include "core/memory_internal.h"
#include "rex/memory/memory.h"

namespace rex::memory {

class WriteWatch;

namespace {

constexpr uint32_t kPageCount = kPhysicalMemorySize / kPageSize;
// Memories the fault handler searches; a process has one, tests may have a few more.
constexpr size_t kMaxWatchedMemories = 8;
constexpr size_t kMaxCallbacks = 16;
// Watched pages that callbacks wrote while being told of a write are told in turn, up to this
// many per fault; past that their watch just ends, so callbacks that keep writing watched pages
// cannot go on for ever.
constexpr size_t kMaxNestedPages = 32;

// What the signal frame holds of the floating-point and vector registers: an FXSAVE area whose
// software-reserved bytes give the size of the XSAVE area that follows it (a few KiB with
// AVX-512). A larger area than the trampoline can keep makes the callbacks run in the frame.
constexpr size_t kMaxFpStateSize = 8192;
constexpr size_t kFxsaveSize = 512;
constexpr size_t kFpSoftwareBytesOffset = 464;
constexpr uint32_t kFpXstateMagic = 0x46505853;
// The trampoline starts below the interrupted code's red zone, with direction and trap flags
// clear and default floating-point control, as the ABI expects of a function entry.
constexpr greg_t kRedZone = 128;
constexpr greg_t kDirectionAndTrapFlags = 0x400 | 0x100;
constexpr unsigned kDefaultMxcsr = 0x1F80;

enum class FaultPhase : uint8_t {
  kIdle,
  kRedirected,  // the context is saved; the trampoline is about to run
  kNotifying,   // the callbacks run (in the trampoline, or in the signal frame)
  kResuming,    // the trampoline is done and touches the guard page
};

struct NestedPage {
  WriteWatch* watch;
  uint32_t page;
};

// One thread's fault in progress. Initial-exec TLS: the handler reaches it without a call that
// could allocate.
struct FaultFrame {
  std::atomic<FaultPhase> phase{FaultPhase::kIdle};
  WriteWatch* watch = nullptr;
  uint32_t page = 0;
  // Written by the handler on this same thread while the callbacks run.
  std::atomic<uint32_t> nested_count{0};
  NestedPage nested[kMaxNestedPages];
  // The interrupted context, put back when the trampoline is done.
  gregset_t gregs;
  sigset_t mask;
  size_t fp_size = 0;
  alignas(64) uint8_t fp_state[kMaxFpStateSize];
};

thread_local FaultFrame fault_frame __attribute__((tls_model("initial-exec")));

std::array<std::atomic<WriteWatch*>, kMaxWatchedMemories> watches{};
struct sigaction previous_action;
std::once_flag handler_installed;
// PROT_NONE: the trampoline's store to it asks the handler to resume the interrupted code.
uint8_t* resume_page = nullptr;

// The page-aligned physical range [first, end) that covers [address, address + length), clipped
// to physical memory.
std::pair<uint64_t, uint64_t> PhysicalPageSpan(uint32_t address, uint32_t length) {
  uint64_t first = address & ~uint64_t(kPageSize - 1);
  uint64_t end = std::min<uint64_t>(
      (uint64_t(address) + length + kPageSize - 1) & ~uint64_t(kPageSize - 1), kPhysicalMemorySize);
  return {first, end};
}

// Size of the signal frame's floating-point area; 0 when there is none.
size_t FpStateSize(const ucontext_t* uc) {
  const auto* fp = reinterpret_cast<const uint8_t*>(uc->uc_mcontext.fpregs);
  if (!fp) return 0;
  uint32_t magic;
  uint32_t extended_size;
  std::memcpy(&magic, fp + kFpSoftwareBytesOffset, sizeof(magic));
  std::memcpy(&extended_size, fp + kFpSoftwareBytesOffset + 4, sizeof(extended_size));
  return magic == kFpXstateMagic ? extended_size : kFxsaveSize;
}

void RunNotifications(FaultFrame& frame);
[[noreturn]] void WatchTrampoline(FaultFrame* frame);

}  // namespace

class WriteWatch {
 public:
  explicit WriteWatch(uint8_t* membase)
      : membase_(membase), armed_(std::make_unique<std::atomic<uint32_t>[]>(kPageCount)) {}

  void* AddCallback(PhysicalMemoryInvalidationCallback fn, void* context) {
    std::lock_guard lock(registration_mutex_);
    for (Callback& slot : callbacks_) {
      if (slot.fn.load(std::memory_order_relaxed)) continue;
      slot.context.store(context, std::memory_order_relaxed);
      slot.fn.store(fn, std::memory_order_release);
      return &slot;
    }
    RuntimeLog(spdlog::level::err, "Guest memory: no room for another write-watch callback");
    return nullptr;
  }

  void RemoveCallback(void* handle) {
    {
      std::lock_guard lock(registration_mutex_);
      for (Callback& slot : callbacks_) {
        if (&slot == handle) slot.fn.store(nullptr, std::memory_order_release);
      }
    }
    // A callback may still be running on another thread; its context must outlive that run.
    // (From inside a callback this thread's own run is the one in flight.)
    if (fault_frame.phase.load() == FaultPhase::kNotifying) return;
    WaitForNotifications();
  }

  void Arm(uint32_t address, uint32_t length) {
    auto [start, end] = PhysicalPageSpan(address, length);
    if (start >= end) return;
    ProtectionLock lock(*this);
    const uint32_t arming = last_arming_.fetch_add(1) + 1;
    for (uint64_t p = start; p < end; p += kPageSize) armed_[p / kPageSize].store(arming);
    Protect(start, end, PROT_READ);
  }

  // The physical page of a fault at a host address; false when it is not in a physical view.
  bool PageOf(const uint8_t* host_address, uint32_t& page) const {
    if (host_address < membase_) return false;
    const uint64_t offset = host_address - membase_;
    // Relative to the highest view at or below the address; none below the lowest view.
    uint64_t physical = kPhysicalMemorySize;
    for (uint32_t view : kPhysicalViews) {
      if (offset >= view) physical = offset - view;
    }
    if (physical >= kPhysicalMemorySize) return false;
    page = static_cast<uint32_t>(physical & ~uint64_t(kPageSize - 1));
    return true;
  }

  bool IsArmed(uint32_t page) const { return armed_[page / kPageSize].load() != 0; }

  // Ends the watch of the pages of [start, end) armed at or before `armed_before`, and of
  // `written` whenever it was armed: the write into it must go through.
  void End(uint64_t start, uint64_t end, uint32_t armed_before, uint32_t written) {
    ProtectionLock lock(*this);
    uint64_t run_start = end;
    for (uint64_t p = start; p <= end; p += kPageSize) {
      const uint32_t arming = p < end ? armed_[p / kPageSize].load() : 0;
      if (arming && (arming <= armed_before || p == written)) {
        armed_[p / kPageSize].store(0);
        if (run_start == end) run_start = p;
      } else if (run_start != end) {
        Protect(run_start, p, PROT_READ | PROT_WRITE);
        run_start = end;
      }
    }
  }

  void EndPage(uint32_t page) { End(page, uint64_t(page) + kPageSize, UINT32_MAX, page); }

  // Tells every callback of a write into the page and ends the watches they answer with.
  void NotifyPage(uint32_t page) {
    notifying_.fetch_add(1);
    const uint32_t armed_before = last_arming_.load();
    std::array<std::pair<uint64_t, uint64_t>, kMaxCallbacks> ends;
    size_t end_count = 0;
    for (Callback& slot : callbacks_) {
      PhysicalMemoryInvalidationCallback fn = slot.fn.load(std::memory_order_acquire);
      if (!fn) continue;
      auto [start, length] =
          fn(slot.context.load(std::memory_order_relaxed), page, kPageSize, false);
      if (length == 0) continue;
      auto [lo, hi] = PhysicalPageSpan(start, length);
      if (lo < hi) ends[end_count++] = {lo, hi};
    }
    for (size_t i = 0; i < end_count; ++i) End(ends[i].first, ends[i].second, armed_before, page);
    // A callback may have armed the written page again: the write still goes through.
    End(page, uint64_t(page) + kPageSize, armed_before, page);
    notifying_.fetch_sub(1);
  }

  // Waits until no thread is telling this watch's callbacks of a write.
  void WaitForNotifications() const {
    while (notifying_.load() != 0) sched_yield();
  }

 private:
  struct Callback {
    std::atomic<PhysicalMemoryInvalidationCallback> fn{nullptr};
    std::atomic<void*> context{nullptr};
  };

  // A spin lock: the fault handler takes it, and its holders only flip page states and change
  // protections, so they never wait for anything.
  class ProtectionLock {
   public:
    explicit ProtectionLock(WriteWatch& watch) : flag_(watch.protection_lock_) {
      while (flag_.test_and_set(std::memory_order_acquire)) sched_yield();
    }
    ~ProtectionLock() { flag_.clear(std::memory_order_release); }
    ProtectionLock(const ProtectionLock&) = delete;
    ProtectionLock& operator=(const ProtectionLock&) = delete;

   private:
    std::atomic_flag& flag_;
  };

  void Protect(uint64_t start, uint64_t end, int protection) {
    for (uint32_t view : kPhysicalViews) mprotect(membase_ + view + start, end - start, protection);
  }

  uint8_t* membase_;
  std::mutex registration_mutex_;
  std::array<Callback, kMaxCallbacks> callbacks_;
  std::atomic<uint32_t> notifying_{0};
  std::atomic_flag protection_lock_ = ATOMIC_FLAG_INIT;
  // Per page: 0 when not watched, else the arming that watches it (from 1, counting up), so a
  // fault ends only the watches that existed when it happened.
  std::unique_ptr<std::atomic<uint32_t>[]> armed_;
  std::atomic<uint32_t> last_arming_{0};
};

namespace {

void RunNotifications(FaultFrame& frame) {
  frame.watch->NotifyPage(frame.page);
  for (uint32_t i = 0; i < frame.nested_count.load(); ++i) {
    frame.nested[i].watch->NotifyPage(frame.nested[i].page);
  }
}

// Entered from the fault handler's return, on the faulting thread's stack below the red zone.
// It never returns: the sanitizers would otherwise see a frame left without its exit, so it is
// not instrumented (the code it calls is, and returns normally).
__attribute__((no_sanitize("address,thread,undefined"), noinline)) void WatchTrampoline(
    FaultFrame* frame) {
  asm volatile("fninit");
  _mm_setcsr(kDefaultMxcsr);
  RunNotifications(*frame);
  frame->phase.store(FaultPhase::kResuming);
  *reinterpret_cast<volatile uint8_t*>(resume_page) = 0;
  __builtin_unreachable();
}

void SaveAndRedirect(FaultFrame& frame, ucontext_t* uc, size_t fp_size) {
  greg_t* gregs = uc->uc_mcontext.gregs;
  std::memcpy(frame.gregs, gregs, sizeof(frame.gregs));
  frame.mask = uc->uc_sigmask;
  frame.fp_size = fp_size;
  std::memcpy(frame.fp_state, uc->uc_mcontext.fpregs, fp_size);
  frame.phase.store(FaultPhase::kRedirected);
  gregs[REG_RSP] = ((gregs[REG_RSP] - kRedZone) & ~greg_t(15)) - 8;
  gregs[REG_RIP] = reinterpret_cast<greg_t>(&WatchTrampoline);
  gregs[REG_RDI] = reinterpret_cast<greg_t>(&frame);
  gregs[REG_EFL] &= ~kDirectionAndTrapFlags;
}

void Resume(FaultFrame& frame, ucontext_t* uc) {
  std::memcpy(uc->uc_mcontext.gregs, frame.gregs, sizeof(frame.gregs));
  uc->uc_sigmask = frame.mask;
  // The same thread's frames hold the same area; should they not, the legacy part still does.
  const size_t fp_size = FpStateSize(uc) == frame.fp_size ? frame.fp_size : kFxsaveSize;
  std::memcpy(uc->uc_mcontext.fpregs, frame.fp_state, fp_size);
  frame.phase.store(FaultPhase::kIdle);
}

// A write fault in a watched page of this watch; false when the address is not its to handle.
bool HandleWriteFault(WriteWatch& watch, const uint8_t* address, ucontext_t* uc) {
  uint32_t page;
  if (!watch.PageOf(address, page)) return false;
  FaultFrame& frame = fault_frame;
  // Another thread may have ended the watch since the fault: the store is just retried.
  if (!watch.IsArmed(page)) return true;

  if (frame.phase.load() != FaultPhase::kIdle) {
    // A callback of this thread wrote a watched page: the write goes through at once, and the
    // page is told after the current one.
    watch.EndPage(page);
    const uint32_t count = frame.nested_count.load();
    if (count < kMaxNestedPages) {
      frame.nested[count] = {&watch, page};
      frame.nested_count.store(count + 1);
    }
    return true;
  }

  frame.watch = &watch;
  frame.page = page;
  frame.nested_count.store(0);
  // Writable before the callbacks run, so that they may write the page they are told about.
  watch.EndPage(page);
  const size_t fp_size = FpStateSize(uc);
  if (fp_size != 0 && fp_size <= kMaxFpStateSize) {
    SaveAndRedirect(frame, uc, fp_size);
    return true;
  }
  frame.phase.store(FaultPhase::kNotifying);
  RunNotifications(frame);
  frame.phase.store(FaultPhase::kIdle);
  return true;
}

void FaultHandler(int signal, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  auto* address = static_cast<uint8_t*>(info->si_addr);
  if (address == resume_page && fault_frame.phase.load() == FaultPhase::kResuming) {
    Resume(fault_frame, uc);
    return;
  }
  if (info->si_code == SEGV_ACCERR) {
    for (auto& slot : watches) {
      WriteWatch* watch = slot.load();
      if (watch && HandleWriteFault(*watch, address, uc)) return;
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

void InstallFaultHandler() {
  std::call_once(handler_installed, [] {
    void* page = mmap(nullptr, kPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    resume_page = page == MAP_FAILED ? nullptr : static_cast<uint8_t*>(page);
    struct sigaction action = {};
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_action);
  });
}

}  // namespace

Memory::Memory() = default;

Memory::~Memory() { Unmap(); }

void Memory::CreateWriteWatch() {
  InstallFaultHandler();
  if (!resume_page) {
    RuntimeLog(spdlog::level::warn, "Guest memory: no guard page; the write watch is off");
    return;
  }
  auto watch = std::make_unique<WriteWatch>(membase_);
  for (auto& slot : watches) {
    WriteWatch* expected = nullptr;
    if (slot.compare_exchange_strong(expected, watch.get())) {
      watch_ = std::move(watch);
      return;
    }
  }
  RuntimeLog(spdlog::level::warn, "Guest memory: too many instances; its write watch is off");
}

void Memory::ReleaseWriteWatch() {
  if (!watch_) return;
  for (auto& slot : watches) {
    WriteWatch* expected = watch_.get();
    slot.compare_exchange_strong(expected, nullptr);
  }
  watch_->WaitForNotifications();
  watch_.reset();
}

void* Memory::RegisterPhysicalMemoryInvalidationCallback(
    PhysicalMemoryInvalidationCallback callback, void* callback_context) {
  if (!watch_ || !callback) return nullptr;
  return watch_->AddCallback(callback, callback_context);
}

void Memory::UnregisterPhysicalMemoryInvalidationCallback(void* handle) {
  if (watch_ && handle) watch_->RemoveCallback(handle);
}

void Memory::EnablePhysicalMemoryAccessCallbacks(uint32_t physical_address, uint32_t length,
                                                 bool enable_invalidation_notifications,
                                                 bool enable_data_providers) {
  // Without a watch no fault would be handled: nothing is armed.
  if (!enable_invalidation_notifications || !watch_ || length == 0) return;
  watch_->Arm(physical_address, length);
}

}  // namespace rex::memory
