// When the vertical-blank thread raises its interrupts: exact multiples of the refresh period
// from the start, each whole period that has passed giving one interrupt.
#pragma once

#include <cstdint>

namespace tw::native {

class VblankSchedule {
 public:
  // A refresh rate below 1 (or not finite) counts as 1; vsync off gives one per millisecond.
  VblankSchedule(std::uint64_t tick_frequency, float refresh_rate, bool vsync_off,
                 std::uint64_t start);

  std::uint64_t period() const { return period_; }
  // The interrupts due at `now`. After a stall longer than a second only one is due and the
  // schedule starts again from `now`, so a long pause does not end in a burst.
  std::uint32_t Advance(std::uint64_t now);

 private:
  std::uint64_t frequency_;
  std::uint64_t period_;
  std::uint64_t next_;
};

}  // namespace tw::native
