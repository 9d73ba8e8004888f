// Guest threads: a std::thread with its own context and a stack in guest memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "rex/runtime/thread_state.h"
#include "rex/system/xobject.h"

namespace rex::system {

// The thread starts suspended until Resume.
inline constexpr uint32_t X_CREATE_SUSPENDED = 0x1;

class XThread : public XObject {
 public:
  static constexpr Type kObjectType = Type::kThread;

  // A guest thread that runs the guest function at start_address with r3 = start_context; when
  // xapi_thread_startup is set, that function runs instead with r3 = start_address and
  // r4 = start_context. stack_size is rounded up to 64 KiB (at least 64 KiB).
  XThread(KernelState* kernel_state, uint32_t stack_size, uint32_t xapi_thread_startup,
          uint32_t start_address, uint32_t start_context, uint32_t creation_flags,
          bool main_thread);

  // Allocates the stack, adds the thread to the object table and starts it (suspended when
  // the creation flags say so). The name is the pending guest thread name when one was set
  // (not for the main thread), else the one given by set_name, else "XThread" and four hexadecimal
  // digits of the id.
  X_STATUS Create();
  // Lets a suspended thread run; out_suspend_count receives the count before.
  X_STATUS Resume(uint32_t* out_suspend_count = nullptr);

  // The thread object of the calling thread; null on threads the runtime did not create.
  static XThread* GetCurrentThread();
  // The name the next created guest thread takes.
  static void SetPendingGuestThreadName(std::string_view name);

  const std::string& name() const { return name_; }
  void set_name(std::string_view name);
  uint32_t thread_id() const { return thread_id_; }
  bool is_main_thread() const { return main_thread_; }
  bool is_guest_thread() const { return guest_thread_; }
  uint8_t active_cpu() const { return active_cpu_.load(); }
  void SetActiveCpu(uint8_t cpu_index);
  runtime::ThreadState* thread_state() const { return thread_state_.get(); }
  uint32_t stack_base() const { return stack_base_; }
  uint32_t stack_limit() const { return stack_limit_; }
  // The value r3 held when the thread's function returned.
  uint32_t exit_code() const { return exit_code_.load(); }

 protected:
  ~XThread() override;
  // The thread's body, on its own std::thread; returns the exit code.
  virtual int Execute();

  bool guest_thread_ = true;

 private:
  void Run();

  uint32_t stack_size_;
  uint32_t xapi_thread_startup_;
  uint32_t start_address_;
  uint32_t start_context_;
  uint32_t creation_flags_;
  bool main_thread_;
  uint32_t thread_id_;
  uint32_t stack_base_ = 0;   // highest address + 1
  uint32_t stack_limit_ = 0;  // lowest address
  std::string name_;
  std::atomic<uint8_t> active_cpu_{0};
  std::atomic<uint32_t> exit_code_{0};
  std::unique_ptr<runtime::ThreadState> thread_state_;
  std::mutex suspend_mutex_;
  std::condition_variable suspend_cv_;
  uint32_t suspend_count_ = 0;
};

// A thread of the host (the renderer's vertical blank, ...) that kernel code treats as a guest
// thread: it has a context and a guest stack, so it can run guest callbacks.
class XHostThread : public XThread {
 public:
  XHostThread(KernelState* kernel_state, uint32_t stack_size, uint32_t creation_flags,
              std::function<int()> host_fn);

 protected:
  int Execute() override;

 private:
  std::function<int()> host_fn_;
};

}  // namespace rex::system
