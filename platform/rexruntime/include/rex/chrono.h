// The guest time base.
#pragma once

#include <cstdint>

namespace rex::chrono {

class Clock {
 public:
  // 50 MHz, the console's time base.
  static constexpr uint64_t guest_tick_frequency() { return 50'000'000; }
  // Guest ticks since the process started (the value of mftb).
  static uint64_t QueryGuestTickCount();
};

}  // namespace rex::chrono
