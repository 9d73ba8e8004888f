#include "rex/ui/windowed_app_context.h"

#include <utility>

namespace rex::ui {

WindowedAppContext::WindowedAppContext() : ui_thread_id_(std::this_thread::get_id()) {}

WindowedAppContext::~WindowedAppContext() {
  std::unique_lock lock(pending_mutex_);
  pending_closed_ = true;
  pending_functions_.clear();
  pending_done_.notify_all();
  // A synchronous caller that is woken still takes the lock and reads the queue's state: both
  // stay until the last one has left.
  pending_done_.wait(lock, [&] { return synchronous_callers_ == 0; });
}

unsigned long long WindowedAppContext::Enqueue(std::function<void()> function, bool synchronous) {
  unsigned long long ticket;
  {
    std::lock_guard lock(pending_mutex_);
    if (pending_closed_) return 0;
    pending_functions_.push_back(std::move(function));
    ticket = ++pending_queued_;
    if (synchronous) ++synchronous_callers_;
  }
  NotifyUILoopOfPendingFunctions();
  return ticket;
}

bool WindowedAppContext::CallInUIThreadDeferred(std::function<void()> function) {
  return Enqueue(std::move(function), false) != 0;
}

bool WindowedAppContext::CallInUIThread(std::function<void()> function) {
  if (IsInUIThread()) {
    function();
    return true;
  }
  return CallInUIThreadDeferred(std::move(function));
}

bool WindowedAppContext::CallInUIThreadSynchronous(std::function<void()> function) {
  if (IsInUIThread()) {
    function();
    return true;
  }
  const unsigned long long ticket = Enqueue(std::move(function), true);
  if (!ticket) return false;
  std::unique_lock lock(pending_mutex_);
  // Functions run in queue order, so the ticket has run once that many have.
  pending_done_.wait(lock, [&] { return pending_executed_ >= ticket || pending_closed_; });
  const bool ran = pending_executed_ >= ticket;
  --synchronous_callers_;
  pending_done_.notify_all();
  return ran;
}

void WindowedAppContext::ExecutePendingFunctionsFromUIThread(bool is_final) {
  std::unique_lock lock(pending_mutex_);
  // A normal pass runs only what was queued before it, so a function that queues another
  // cannot keep the loop from its events; the final pass runs until nothing is left.
  unsigned long long last = pending_queued_;
  while (!pending_functions_.empty() && (is_final || pending_executed_ < last)) {
    std::function<void()> function = std::move(pending_functions_.front());
    pending_functions_.pop_front();
    lock.unlock();
    function();
    lock.lock();
    ++pending_executed_;
    pending_done_.notify_all();
  }
  if (is_final) {
    pending_closed_ = true;
    pending_done_.notify_all();
  }
}

void WindowedAppContext::QuitFromUIThread(int exit_code) {
  has_quit_ = true;
  quit_code_ = exit_code;
  PlatformQuitFromUIThread();
}

}  // namespace rex::ui
