/*
 * Feeds the vblank schedule made-up tick counts, so no test waits for real time, and checks how
 * many interrupts each look reports. One test compares the period and the count over one second
 * for ordinary and odd rates. The other checks when missed blanks are made up and when the
 * schedule starts afresh.
 */
#include "native_graphics_system/vblank_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw::native {
namespace {

constexpr std::uint64_t kFrequency = 50'000'000;
constexpr std::uint64_t kMillisecond = kFrequency / 1000;

// Interrupts over `duration` ticks when the thread looks every millisecond.
std::uint32_t CountOver(VblankSchedule& schedule, std::uint64_t from, std::uint64_t duration) {
  // Looks at the half-open span after `from`, so spans can follow each other without counting a
  // tick twice.
  std::uint32_t count = 0;
  for (std::uint64_t t = from + kMillisecond; t <= from + duration; t += kMillisecond) {
    count += schedule.Advance(t);
  }
  return count;
}

TEST(VblankScheduleTest, RatesPerSecond) {
  struct Case {
    const char* what;
    float rate;
    bool vsync_off;
    std::uint64_t period;
    std::uint32_t per_second;
  } cases[] = {
      {"60 Hz", 60.0f, false, kFrequency / 60, 60},
      {"50 Hz", 50.0f, false, kFrequency / 50, 50},
      {"0 counts as 1", 0.0f, false, kFrequency, 1},
      {"0.5 counts as 1", 0.5f, false, kFrequency, 1},
      {"NaN counts as below 1", std::numeric_limits<float>::quiet_NaN(), false, kFrequency, 1},
      {"infinity counts as below 1", std::numeric_limits<float>::infinity(), false, kFrequency, 1},
      {"vsync off: one per millisecond", 60.0f, true, kMillisecond, 1000},
  };
  for (const Case& c : cases) {
    VblankSchedule schedule(kFrequency, c.rate, c.vsync_off, 1000);
    EXPECT_EQ(schedule.period(), c.period) << c.what;
    EXPECT_EQ(CountOver(schedule, 1000, kFrequency), c.per_second) << c.what;
  }
  // 999 / 1000 ticks per millisecond rounds down to 0, a period with which time would never move
  // on.
  VblankSchedule tiny(999, 60.0f, true, 0);
  EXPECT_EQ(tiny.period(), 1u) << "a period of 0 becomes 1";
}

TEST(VblankScheduleTest, AShortStallCatchesUpALongOneStartsAgain) {
  const std::uint64_t period = kFrequency / 60;
  VblankSchedule schedule(kFrequency, 60.0f, false, 0);
  EXPECT_EQ(schedule.Advance(period - 1), 0u);
  EXPECT_EQ(schedule.Advance(period), 1u);
  // 100 ms without a look: the six missed blanks come at once, then one per period again.
  EXPECT_EQ(schedule.Advance(period + 100 * kMillisecond), 6u);
  // Six periods took 4,999,998 of the 5,000,000 stalled ticks. The 2 left over still count towards
  // the next blank.
  EXPECT_EQ(CountOver(schedule, period + 100 * kMillisecond, kFrequency), 60u);

  const std::uint64_t now = 2 * kFrequency;
  const std::uint64_t after_hour = now + 3600 * kFrequency;
  EXPECT_EQ(schedule.Advance(after_hour), 1u) << "a one-hour stall gives one blank, not 216000";
  // After the restart the next blank is due a full period after the late look, not at the old
  // phase.
  EXPECT_EQ(schedule.Advance(after_hour + period - 1), 0u);
  EXPECT_EQ(schedule.Advance(after_hour + period), 1u);
  EXPECT_EQ(CountOver(schedule, after_hour + period, kFrequency), 60u);
}

}  // namespace
}  // namespace tw::native
