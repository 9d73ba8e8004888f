// The vertical blank: a host thread ("Native VSync") that runs the guest's graphics interrupt
// callback at the display's refresh rate, and dumps the guest threads' stacks on request.
#include <cmath>

#include "../native_graphics_system.h"
#include "graphics_settings.h"
#include "rex/chrono.h"
#include "rex/cvar.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/xthread.h"
#include "rex/thread.h"
#include "vblank_schedule.h"
#include "video_mode.h"

namespace tw::native {
namespace {

// A stall longer than this (in seconds) starts the schedule again.
constexpr std::uint64_t kStallSeconds = 1;
// A pass takes at least this long, so with vsync off a pass often finds more than one interrupt
// due.
constexpr std::chrono::microseconds kPassInterval{1000};

}  // namespace

VblankSchedule::VblankSchedule(std::uint64_t tick_frequency, float refresh_rate, bool vsync_off,
                               std::uint64_t start)
    : frequency_(tick_frequency), next_(start) {
  // NaN, infinity and rates below 1 become 1. With 50,000,000 ticks a second, 60 Hz gives a period
  // of 833,333 ticks.
  const double rate = std::isfinite(refresh_rate) && refresh_rate >= 1.0f ? refresh_rate : 1.0;
  period_ = vsync_off ? tick_frequency / 1000
                      : static_cast<std::uint64_t>(static_cast<double>(tick_frequency) / rate);
  // Advance divides by the period, which would be 0 for a tick frequency below 1000 with vsync
  // off.
  if (period_ == 0) period_ = 1;
}

std::uint32_t VblankSchedule::Advance(std::uint64_t now) {
  // next_ holds the last time already accounted for, so the first interrupt falls one period after
  // the start. The subtraction is unsigned: now must not lie before next_, or the result wraps and
  // counts as a stall.
  const std::uint64_t behind = now - next_;
  if (behind < period_) return 0;
  if (behind > frequency_ * kStallSeconds) {
    next_ = now;
    return 1;
  }
  const std::uint64_t due = behind / period_;
  // Moves by whole periods and not to now, so the remainder carries over: with period 100, next_
  // 1000 and now 1250, two are due and next_ becomes 1200.
  next_ += due * period_;
  return static_cast<std::uint32_t>(due);
}

int NativeGraphicsSystem::VblankThreadMain() {
  const std::uint64_t frequency = rex::chrono::Clock::guest_tick_frequency();
  // The vsync flag and the refresh rate are read once; a change takes effect only when the thread
  // is started again.
  const bool vsync_off = rex::cvar::GetFlagByName("vsync") == "false";
  const std::uint64_t start = rex::chrono::Clock::QueryGuestTickCount();
  VblankSchedule schedule(frequency, QueryRefreshRate(), vsync_off, start);
  std::uint64_t last_dump = start;
  while (vblank_running_.load()) {
    const std::uint64_t now = rex::chrono::Clock::QueryGuestTickCount();
    const std::int32_t dump_seconds = ThreadDumpAtSetting().load();
    // The setting is read on every pass; 0 or less turns dumps off, otherwise they repeat at that
    // interval.
    if (dump_seconds > 0 && now - last_dump >= std::uint64_t(dump_seconds) * frequency) {
      DumpGuestThreads();
      last_dump = now;
    }
    for (std::uint32_t due = schedule.Advance(now); due > 0; --due) DispatchGuestInterrupt();
    rex::thread::Sleep(kPassInterval);
  }
  return 0;
}

// Runs the guest callback on the calling thread, which must be a guest-capable thread with a
// thread state. One load yields a matching callback and user data; the user data is passed as the
// second argument.
void NativeGraphicsSystem::DispatchGuestInterrupt() {
  const std::uint64_t callback = interrupt_callback_.load();
  if (!(callback >> 32) || !dispatcher_) return;
  rex::system::XThread* thread = rex::system::XThread::GetCurrentThread();
  if (!thread || !thread->thread_state()) return;
  thread->SetActiveCpu(2);
  const std::uint64_t args[] = {0, callback & 0xFFFFFFFF};
  dispatcher_->ExecuteInterrupt(thread->thread_state(), callback >> 32, args, 2);
}

}  // namespace tw::native
