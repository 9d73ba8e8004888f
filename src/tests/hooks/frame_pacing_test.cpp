// Frame pacing: the six hooks against the frame routine's registers and pacing object, with
// scripted frame times.
#include <regex>
#include <string>
#include <vector>

#include "hook_fixture.h"

namespace {

using hooks_test::HookTest;

constexpr uint32_t kPacing = hooks_test::kObjects;
constexpr uint32_t kEffect = hooks_test::kObjects + 0x1000;
constexpr uint32_t kFrameTick = 0x842AD3B0;
constexpr double kFrameMs = 1000.0 / 60.0;

class FramePacingTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    for (const char* name :
         {"tw_60fps", "tw_60fps_integer_tick", "tw_60fps_even_pacing", "tw_60fps_effect_step"}) {
      Set(name, "true");
    }
    Set("tw_60fps_stats", "false");
    Set("tw_60fps_tick_min", "0.5");
    Set("tw_60fps_tick_max", "4");
    // A pass with the setting off forgets the previous frame's time and the accumulator.
    Set("tw_60fps", "false");
    double f0 = 0;
    TW60FpsTickHook(&f0);
    TW60FpsEvenPacingHook(&pacing_slot_);
    Set("tw_60fps", "true");
  }

  // One frame routine pass `ms` after the previous one: the tick it feeds the game.
  static double Frame(double ms) {
    AdvanceMs(ms);
    double f0 = 2.0;  // the game's vertical-blank count
    TW60FpsTickHook(&f0);
    return f0;
  }

  // The next statistics line; the frames are 16.667 ms each.
  std::string NextStatsLine() {
    rex::test::LogCapture::Get().Clear();
    for (int i = 0; i < 600 && Logged("TW60 stats: ") == 0; ++i) Frame(kFrameMs);
    const auto lines = rex::test::LogCapture::Get().Find("TW60 stats: ");
    return lines.empty() ? "" : lines[0].text;
  }

  uint64_t resyncs_in(const std::string& line) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(line, match, std::regex("resyncs total ([0-9]+)\\)$"))) << line;
    return match.empty() ? 0 : std::stoull(match[1]);
  }

  uint64_t Stamp(uint64_t stamp) {
    Store64(kPacing + 512, stamp);
    TW60FpsEvenPacingHook(&pacing_slot_);
    return Load64(kPacing + 512);
  }

  uint64_t pacing_slot_ = kPacing;
};

TEST_F(FramePacingTest, WithTheSettingOffTheGameKeepsItsOwnPacing) {
  Set("tw_60fps", "false");
  double f13 = 17.667, f0 = 16.667;
  TW60FpsLimiterHook(&f13, &f0);
  EXPECT_EQ(f13, 17.667);
  EXPECT_FALSE(TW60FpsVblankGateHook());
  EXPECT_FALSE(TW60FpsTickClampHook());
  EXPECT_EQ(Frame(40), 2.0);
  Store64(kPacing + 504, 50'000'000);
  EXPECT_EQ(Stamp(1'000'000), 1'000'000u);
  EXPECT_EQ(Stamp(1'833'400), 1'833'400u);
  Store32(kEffect + 604, 0x2);
  StoreFloat(kFrameTick, 1.0);
  double f31 = 1.0;
  uint64_t effect = kEffect;
  TW60FpsEffectStepHook(&f31, &effect);
  EXPECT_EQ(f31, 1.0);

  Set("tw_60fps", "true");
  TW60FpsLimiterHook(&f13, &f0);
  EXPECT_EQ(f13, 16.667);
  EXPECT_TRUE(TW60FpsVblankGateHook());
  EXPECT_TRUE(TW60FpsTickClampHook());
}

TEST_F(FramePacingTest, IntegerTicksCarryTheErrorWithinTwoTicks) {
  const struct {
    double ms;
    double tick;
  } frames[] = {
      {40, 2},              // 2.4: the accumulator keeps 0.4
      {kFrameMs, 1},        // 1.4
      {kFrameMs, 1},        //
      {20, 2},              // 1.6: a double step, -0.4 left
      {10, 1},              // never below 1: -0.8 owed back
      {10, 1},              // -1.2
      {10, 1},              // -1.6
      {10, 1},              // -2.0
      {10, 1},              // -2.4 is held at -2
      {4.6 * kFrameMs, 3},  // -2 + 4.6 = 2.6 (from -2.4 it would be 2)
      {600, 1},             // a hitch counts one tick: -0.4 + 1
      {0, 1},               // no time passed: one tick
      {200, 4},             // 11.6 is held at the upper clamp, 2 of the 7.6 still owed
      {kFrameMs, 3},        // 1 + 2
      {kFrameMs, 1},        //
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    EXPECT_EQ(Frame(frames[i].ms), frames[i].tick) << "frame " << i;
  }
  Set("tw_60fps_tick_max", "2");
  EXPECT_EQ(Frame(100), 2.0);
}

TEST_F(FramePacingTest, FractionalTicksFollowRealTimeBetweenTheClamps) {
  Set("tw_60fps_integer_tick", "false");
  const struct {
    double ms;
    double tick;
  } frames[] = {{5, 0.5}, {100, 4.0}, {20, 1.2}, {kFrameMs, 1.0}, {600, 1.0}, {0, 1.0}};
  for (const auto& frame : frames) EXPECT_NEAR(Frame(frame.ms), frame.tick, 1e-6) << frame.ms;
  Set("tw_60fps_tick_min", "1.0");
  EXPECT_EQ(Frame(5), 1.0);
  // The lower clamp never passes the upper one.
  Set("tw_60fps_tick_min", "0.8");
  Set("tw_60fps_tick_max", "1.0");
  EXPECT_EQ(Frame(5), 0.8);
  EXPECT_EQ(Frame(30), 1.0);
}

TEST_F(FramePacingTest, StatisticsCoverSixHundredValidFramesThenRestart) {
  Set("tw_60fps_stats", "true");
  Set("tw_60fps_integer_tick", "false");
  NextStatsLine();  // whatever earlier frames left
  rex::test::LogCapture::Get().Clear();
  for (int i = 0; i < 300; ++i) {
    Frame(10);
    if (i == 150) Frame(700);  // a hitch: not counted
    Frame(40);
  }
  const auto lines = rex::test::LogCapture::Get().Find("TW60 stats: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "TW60FpsTickHook");
  EXPECT_TRUE(std::regex_match(
      lines[0].text,
      std::regex("TW60 stats: 600 frames avg 25\\.000 ms \\(min 10\\.00 max 40\\.00\\), tick<1 "
                 "on 300 frames, tick>=2 on 300 frames, accumulator \\+0\\.000; game/real "
                 "1\\.0000; even pacing true \\(resyncs total [0-9]+\\)")))
      << lines[0].text;
  rex::test::LogCapture::Get().Clear();
  for (int i = 0; i < 599; ++i) Frame(kFrameMs);
  EXPECT_EQ(Logged("TW60 stats: "), 0u);
  Frame(kFrameMs);
  EXPECT_EQ(Logged("TW60 stats: 600 frames avg 16.667 ms"), 1u);
}

TEST_F(FramePacingTest, EvenPacingMovesStampsOntoTheSixtiethGrid) {
  Set("tw_60fps_stats", "true");
  const uint64_t resyncs_before = resyncs_in(NextStatsLine());
  Store64(kPacing + 504, 50'000'000);  // period 833,333 and 20/60 of a tick
  uint64_t grid = 7'000'000;
  EXPECT_EQ(Stamp(grid), grid);  // the first stamp starts the grid
  // Late within the period: moved back onto the grid; every third period is one tick longer.
  const uint64_t periods[] = {833'333, 833'333, 833'334, 833'333, 833'333, 833'334};
  for (uint64_t period : periods) {
    EXPECT_EQ(Stamp(grid + 833'400), grid + period);
    grid += period;
  }
  // Exactly on time: left as it is, and the grid goes on from it.
  EXPECT_EQ(Stamp(grid + 833'333), grid + 833'333);
  grid += 833'333;
  // A period or more late, or early: a new grid from the real stamp.
  EXPECT_EQ(Stamp(grid + 2'000'000), grid + 2'000'000);
  grid += 2'000'000;
  EXPECT_EQ(Stamp(grid + 833'500), grid + 833'333);
  grid += 833'333;
  EXPECT_EQ(Stamp(grid + 800'000), grid + 800'000);
  grid += 800'000;
  // A rate below 60 leaves the stamp and the grid alone.
  Store64(kPacing + 504, 59);
  EXPECT_EQ(Stamp(grid + 900'000), grid + 900'000);
  Store64(kPacing + 504, 50'000'000);
  EXPECT_EQ(Stamp(grid + 833'400), grid + 833'333);
  EXPECT_EQ(resyncs_in(NextStatsLine()), resyncs_before + 2);
}

TEST_F(FramePacingTest, EvenPacingNeedsGuestMemoryAndTheSetting) {
  Store64(kPacing + 504, 50'000'000);
  EXPECT_EQ(Stamp(1'000'000), 1'000'000u);
  Set("tw_60fps_even_pacing", "false");
  EXPECT_EQ(Stamp(1'833'400), 1'833'400u);
  // Switched on again: a new grid, no move of this stamp.
  Set("tw_60fps_even_pacing", "true");
  EXPECT_EQ(Stamp(2'666'800), 2'666'800u);
  EXPECT_EQ(Stamp(3'500'200), 3'500'133u);

  uint64_t unmapped = hooks_test::kUnmapped;
  TW60FpsEvenPacingHook(&unmapped);
  const auto skipped = rex::test::LogCapture::Get().Find("is not mapped; the access is skipped");
  ASSERT_FALSE(skipped.empty());
  EXPECT_NE(skipped[0].text.find("7F0002F8"), std::string::npos) << skipped[0].text;
  EXPECT_NE(skipped[0].function.find("TW60FpsEvenPacingHook"), std::string::npos);

  DropKernelState();
  uint64_t slot = kPacing;
  TW60FpsEvenPacingHook(&slot);  // no guest memory: nothing happens
  uint64_t effect = kEffect;
  double f31 = 1.0;
  TW60FpsEffectStepHook(&f31, &effect);
  EXPECT_EQ(f31, 1.0);
}

TEST_F(FramePacingTest, FixedStepEffectsGetHalfTheTickAndTheFirstThreeAreLogged) {
  StoreFloat(kFrameTick, 1.0);
  uint64_t effect = kEffect;
  Store32(kEffect + 604, 0x1);
  double f31 = 0.75;
  TW60FpsEffectStepHook(&f31, &effect);
  EXPECT_EQ(f31, 0.75);
  Store32(kEffect + 604, 0x3);
  for (int i = 0; i < 5; ++i) {
    f31 = 1.0;
    TW60FpsEffectStepHook(&f31, &effect);
    EXPECT_EQ(f31, 0.5);
  }
  EXPECT_EQ(Logged("60 FPS: fixed-step effect 83001000 (flags 00000003) advances by 0.5 instead "
                   "of 1 (tick 1)"),
            3u);
  Set("tw_60fps_effect_step", "false");
  f31 = 1.0;
  TW60FpsEffectStepHook(&f31, &effect);
  EXPECT_EQ(f31, 1.0);
}

}  // namespace
