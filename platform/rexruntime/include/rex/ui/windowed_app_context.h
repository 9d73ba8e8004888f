// The UI thread's context: its queue of functions posted from any thread and its message loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rex::ui {

class WindowedAppContext {
 public:
  WindowedAppContext(const WindowedAppContext&) = delete;
  WindowedAppContext& operator=(const WindowedAppContext&) = delete;
  virtual ~WindowedAppContext();

  bool IsInUIThread() const { return std::this_thread::get_id() == ui_thread_id_; }

  // Queues the function for the message loop; false once the loop has finished for good.
  bool CallInUIThreadDeferred(std::function<void()> function);
  // Runs the function at once when called on the UI thread, else queues it.
  bool CallInUIThread(std::function<void()> function);
  // Runs the function on the UI thread and returns after it ran; false when it could not run.
  bool CallInUIThreadSynchronous(std::function<void()> function);
  // Runs what is queued (UI thread only); final also refuses everything queued afterwards.
  void ExecutePendingFunctionsFromUIThread(bool is_final = false);

  // Makes the message loop return exit_code (UI thread only).
  void QuitFromUIThread(int exit_code = 0);
  bool HasQuitFromUIThread() const { return has_quit_; }
  int quit_code() const { return quit_code_; }

 protected:
  // Records the calling thread as the UI thread.
  WindowedAppContext();
  // Wakes the message loop so it runs the queue.
  virtual void NotifyUILoopOfPendingFunctions() = 0;
  virtual void PlatformQuitFromUIThread() = 0;

 private:
  // Queues the function and wakes the loop; its ticket (from 1), or 0 once the queue is closed.
  // A synchronous caller is counted until it has stopped waiting.
  unsigned long long Enqueue(std::function<void()> function, bool synchronous);

  std::thread::id ui_thread_id_;
  std::mutex pending_mutex_;
  std::condition_variable pending_done_;
  std::deque<std::function<void()>> pending_functions_;
  unsigned long long pending_executed_ = 0;
  unsigned long long pending_queued_ = 0;
  bool pending_closed_ = false;
  int synchronous_callers_ = 0;
  bool has_quit_ = false;
  int quit_code_ = 0;
};

}  // namespace rex::ui
