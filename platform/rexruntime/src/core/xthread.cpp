// Guest threads on std::thread, each with its own context and a stack in guest memory.
#include "rex/system/xthread.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <thread>

#include "core/internal_log.h"
#include "core/thread_termination.h"
#include "rex/memory/memory.h"
#include "rex/perf.h"
#include "rex/ppc/fp_control.h"
#include "rex/ppc/memory.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/kernel_state.h"
#include "rex/thread_info.h"

namespace rex::system {
namespace {

constexpr uint32_t kStackGranularity = 0x10000;
// The first frame sits this far below the top of the stack, its back chain 0 ends stack walks.
constexpr uint32_t kInitialFrameSize = 0x100;

// How often a suspended thread looks whether the title is terminating.
constexpr auto kSuspendPollInterval = std::chrono::milliseconds(20);

// Set by Run for as long as the thread lives; null on host threads that Run did not start.
thread_local XThread* current_thread = nullptr;

// Guards the single slot below; a second name set before any thread takes the first replaces it.
std::mutex pending_name_mutex;
std::optional<std::string> pending_name;

std::optional<std::string> TakePendingName() {
  // Reading and clearing happen under one lock, so a name goes to at most one thread.
  std::lock_guard lock(pending_name_mutex);
  return std::exchange(pending_name, std::nullopt);
}

}  // namespace

// Only records the parameters and takes a thread id; the stack, the context and the host thread
// come with Create.
XThread::XThread(KernelState* kernel_state, uint32_t stack_size, uint32_t xapi_thread_startup,
                 uint32_t start_address, uint32_t start_context, uint32_t creation_flags,
                 bool main_thread)
    : XObject(kernel_state, kObjectType),
      stack_size_(stack_size),
      xapi_thread_startup_(xapi_thread_startup),
      start_address_(start_address),
      start_context_(start_context),
      creation_flags_(creation_flags),
      main_thread_(main_thread),
      thread_id_(kernel_state->AllocateThreadId()) {}

XThread::~XThread() {
  // A zero limit means that Create never got a stack, so there is nothing to release.
  if (stack_limit_) kernel_state()->memory()->virtual_heap()->Release(stack_limit_);
}

X_STATUS XThread::Create() {
  memory::Memory* memory = kernel_state()->memory();
  // An existing thread state means Create has already succeeded once, and a second call is
  // refused.
  if (!memory || thread_state_) return X_STATUS_UNSUCCESSFUL;
  // Rounds up to whole 64 KiB units: 0x14000 + 0xFFFF = 0x23FFF, masked to 0x20000. A size of 0
  // counts as 1 and gets 0x10000.
  uint64_t size = (uint64_t(std::max(stack_size_, 1u)) + kStackGranularity - 1) &
                  ~uint64_t(kStackGranularity - 1);
  uint32_t stack = 0;
  // A requested size above 0xFFFF0000 rounds to 0x100000000, which the cast to 32 bits would turn
  // into 0.
  if (size > 0xFFFF0000ull ||
      !memory->virtual_heap()->Alloc(static_cast<uint32_t>(size), kStackGranularity, &stack)) {
    RuntimeLog(spdlog::level::err, "Thread {:04X}: no guest memory for a stack of {:X} bytes",
               thread_id_, size);
    return X_STATUS_NO_MEMORY;
  }
  // The stack grows down, so the limit is its lowest address and the base is the address just past
  // its top.
  stack_limit_ = stack;
  stack_base_ = stack + static_cast<uint32_t>(size);

  // The pending name belongs to the next thread the guest creates; the runtime makes the main one.
  std::optional<std::string> pending =
      guest_thread_ && !main_thread_ ? TakePendingName() : std::nullopt;
  if (pending) {
    name_ = std::move(*pending);
  } else if (name_.empty()) {
    name_ = fmt::format("XThread{:04X}", thread_id_);
  }
  RuntimeLog(spdlog::level::info, "Thread {:04X} '{}' created with a {} KB stack", thread_id_,
             name_, size / 1024);

  thread_state_ = std::make_unique<runtime::ThreadState>(memory, thread_id_);
  PPCContext& ctx = *thread_state_->context();
  ctx.r1 = stack_base_ - kInitialFrameSize;
  rex::ppc::StoreBE32(memory->virtual_membase(), static_cast<uint32_t>(ctx.r1), 0);

  // Set before the host thread starts, so no lock is needed and Run cannot miss a requested
  // suspension.
  suspend_count_ = (creation_flags_ & X_CREATE_SUSPENDED) ? 1 : 0;
  kernel_state()->object_table()->AddHandle(this);
  perf::IncrementCounter(perf::CounterId::kGuestThreadsCreated, 1);
  // Must come before the host thread starts, since Run may finish and call Release before Create
  // returns. The same holds for OnThreadStarted, which has to precede Run's OnThreadEnded.
  Retain();  // held by the running thread until its body returns
  kernel_state()->OnThreadStarted(guest_thread_);
  // Detached: the thread holds its own reference and may outlive every other holder.
  std::thread(&XThread::Run, this).detach();
  return X_STATUS_SUCCESS;
}

// Reports the count from before the call. A count of 0 stays 0, so resuming a running thread has
// no effect.
X_STATUS XThread::Resume(uint32_t* out_suspend_count) {
  uint32_t previous;
  {
    std::lock_guard lock(suspend_mutex_);
    previous = suspend_count_;
    if (suspend_count_) --suspend_count_;
  }
  // Run checks the count again on waking: going from 2 to 1 leaves it waiting, going from 1 to 0
  // lets it start.
  suspend_cv_.notify_all();
  if (out_suspend_count) *out_suspend_count = previous;
  return X_STATUS_SUCCESS;
}

XThread* XThread::GetCurrentThread() { return current_thread; }

void XThread::SetPendingGuestThreadName(std::string_view name) {
  std::lock_guard lock(pending_name_mutex);
  pending_name = std::string(name);
}

void XThread::set_name(std::string_view name) { name_ = std::string(name); }

void XThread::SetActiveCpu(uint8_t cpu_index) { active_cpu_.store(cpu_index); }

void XThread::Run() {
  current_thread = this;
  rex::thread::SetCurrentThreadName(name_);
  bool resumed;
  {
    // A thread never resumed ends when the title terminates, so teardown is not held up by it.
    std::unique_lock lock(suspend_mutex_);
    // The count is tested first, so a thread that is not suspended enters its body even while the
    // title terminates; only one still suspended skips it.
    while (!(resumed = suspend_count_ == 0) && !kernel_state()->is_terminating()) {
      suspend_cv_.wait_for(lock, kSuspendPollInterval);
    }
  }
  int exit_code = 0;
  if (resumed) {
    // Floating-point control belongs to each host thread, so it is captured here rather than in
    // Create, which runs on the creator's thread.
    rex::ppc::CaptureHostFPControl(*thread_state_->context());
    try {
      // Termination unwinds out of the body as an exception and leaves the exit code at 0.
      exit_code = Execute();
    } catch (const ThreadTerminated&) {
      RuntimeLog(spdlog::level::debug, "Thread '{}' ended by the title's termination", name_);
    }
  }
  // Stored before Signal, so that a waiter woken by it finds the exit code in place.
  exit_code_.store(static_cast<uint32_t>(exit_code));
  Signal();
  current_thread = nullptr;
  // Release may destroy this object, so what the last call needs is copied out first. Reporting
  // the end comes last, after this thread has given up its reference and no longer touches its
  // members.
  KernelState* kernel = kernel_state();
  bool guest_thread = guest_thread_;
  Release();
  kernel->OnThreadEnded(guest_thread);
}

int XThread::Execute() {
  runtime::FunctionDispatcher* dispatcher = kernel_state()->function_dispatcher();
  // With a startup routine, that routine is entered and gets the start address in r3 and the
  // context in r4; without one, the start address is entered directly with the context in r3.
  uint32_t entry = xapi_thread_startup_ ? xapi_thread_startup_ : start_address_;
  PPCFunc* fn = dispatcher ? dispatcher->GetFunction(entry) : nullptr;
  if (!fn) {
    RuntimeLog(spdlog::level::err, "Thread '{}': no guest function at {:08X}", name_, entry);
    return -1;
  }
  PPCContext& ctx = *thread_state_->context();
  if (xapi_thread_startup_) {
    ctx.r3 = start_address_;
    ctx.r4 = start_context_;
  } else {
    ctx.r3 = start_context_;
  }
  // No guest code called this function, so there is no return address to give.
  ctx.lr = 0;
  fn(ctx, kernel_state()->memory()->virtual_membase());
  // The low 32 bits of r3 are the exit code: 0xFFFFFFFF passes through as -1 and is stored as
  // 0xFFFFFFFF again.
  return static_cast<int>(static_cast<uint32_t>(ctx.r3));
}

XHostThread::XHostThread(KernelState* kernel_state, uint32_t stack_size, uint32_t creation_flags,
                         std::function<int()> host_fn)
    : XThread(kernel_state, stack_size, 0, 0, 0, creation_flags, false),
      host_fn_(std::move(host_fn)) {
  // Cleared before Create can run, which keeps a host thread from taking the name meant for the
  // next guest thread.
  guest_thread_ = false;
}

int XHostThread::Execute() { return host_fn_ ? host_fn_() : 0; }

}  // namespace rex::system
