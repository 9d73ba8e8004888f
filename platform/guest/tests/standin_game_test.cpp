// The stand-in game played on the real runtime: what its main thread does and how it paces.
#include <gtest/gtest.h>

#include <cmath>

#include "log_capture.h"
#include "region_suite.h"
#include "rex/cvar.h"
#include "rex/memory/memory.h"
#include "rex/perf.h"
#include "standin_run.h"
#include "tarnwell_pch.h"

namespace {

using rex::test::LogCapture;
namespace sd = tarnwell_standin;

uint32_t Data(uint32_t offset) { return tarnwell_guest::kStandinData + offset; }

TEST(REGION_SUITE(StandinGame), PlaysItsFramesAtTheConsolesPaceThenReturns) {
  LogCapture::Get().Clear();
  rex::GetLoggerRaw(rex::RegisterLogCategory("cpu"))->set_level(spdlog::level::trace);
  rex::GetLoggerRaw(CoreLogCategory())->set_level(spdlog::level::info);
  const int64_t swaps = rex::perf::GetCounter(rex::perf::CounterId::kGuestSwaps);
  const int64_t indirect = rex::perf::GetCounter(rex::perf::CounterId::kIndirectCalls);
  constexpr int kFrames = 6;
  auto run = guest_test::RunStandin(
      kFrames, std::filesystem::path(testing::TempDir()) / "standin_game_frames");
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(rex::perf::GetCounter(rex::perf::CounterId::kGuestSwaps) - swaps, kFrames);
  EXPECT_EQ(rex::perf::GetCounter(rex::perf::CounterId::kIndirectCalls) - indirect, kFrames);
  // Without the port's hooks the game waits for two vertical blanks a frame, 30 frames a second;
  // the first frame waits its whole period too. The upper bound only catches a wait far beyond
  // its vertical blanks (a sleep taken in seconds, say): a loaded machine may stretch the 200 ms
  // many times over.
  EXPECT_GE(run.elapsed.count(), kFrames * 1000 / 30 - 5);
  EXPECT_LT(run.elapsed.count(), 60'000)
      << "six frames at the console's pace took " << run.elapsed.count() << " ms";

  uint8_t* base = run.runtime->memory()->virtual_membase();
  const uint32_t pacing = Data(sd::kPacingObject);
  EXPECT_EQ(rex::ppc::LoadBE32(base, pacing + sd::kPacingFramesDone), uint32_t(kFrames));
  EXPECT_EQ(rex::ppc::LoadBE32(base, pacing + sd::kPacingCallbacks), uint32_t(kFrames));
  EXPECT_EQ(rex::ppc::LoadBE32(base, Data(sd::kSharedCounter)), 2 * sd::kIncrementsPerThread);
  EXPECT_EQ(rex::ppc::LoadBE32(base, Data(sd::kGuardedCounter)), 1u);
  // The logic tick: whole vertical blanks between presents, clamped to [1, 4].
  const double tick = rex::ppc::LoadFloat(base, sd::kFrameTick);
  EXPECT_GE(tick, 1.0);
  EXPECT_LE(tick, 4.0);
  EXPECT_EQ(tick, std::floor(tick));
  EXPECT_GE(rex::ppc::LoadBE32(base, pacing + sd::kPacingVblanks), sd::kGateVblanks);
  // Every frame's update ran the title mode (still on the logos) and both effects; the fixed-step
  // one advanced by the game's step of 1 each frame.
  EXPECT_EQ(rex::ppc::LoadBE32(base, sd::kTitleBlock + sd::kTitleState), sd::kTitleLogos);
  EXPECT_EQ(rex::ppc::LoadBE32(base, sd::kTitleBlock + sd::kTitleFrames), uint32_t(kFrames));
  EXPECT_EQ(rex::ppc::LoadFloat(base, Data(sd::kEffectFixed) + sd::kEffectTime), double(kFrames));
  EXPECT_GT(rex::ppc::LoadFloat(base, Data(sd::kEffectPlain) + sd::kEffectTime), 0.0);
  // vsrah with the counts masked to 0..15: 0x8000>>15, 0x7FFF>>0 (16 masked), -2>>1, ...
  const PPCVRegister shifted = rex::ppc::LoadVector(base, Data(sd::kVectorResult));
  const uint16_t expected[8] = {0xFFFF, 0x7FFF, 0xFFFF, 0x0123, 0xFFFF, 0x0001, 0xF000, 0x0001};
  for (int lane = 0; lane < 8; ++lane) EXPECT_EQ(shifted.u16[lane], expected[lane]) << lane;

  auto& log = LogCapture::Get();
  EXPECT_EQ(log.Find("Stand-in game: reserved-store counter 2000 (expected 2000)").size(), 1u);
  EXPECT_EQ(log.Find("Stand-in game: mfmsr 0x0000 inside the interrupt-disabled region, 0x8000 "
                     "after")
                .size(),
            1u);
  EXPECT_EQ(log.Find("Stand-in game: 6 frames swapped, 6 frame callbacks through the function "
                     "table")
                .size(),
            1u);
  EXPECT_EQ(log.Find("Stand-in frame statistics: 1 frames presented").size(), 1u);
  const auto service = log.Find("(service trap) Tarnwell stand-in: guest main thread running at");
  ASSERT_EQ(service.size(), 1u);
  EXPECT_EQ(service[0].level, spdlog::level::debug);
  EXPECT_TRUE(log.Find("Unknown trap type").empty());
  EXPECT_TRUE(log.Find("conditional trap hit").empty());
  EXPECT_TRUE(log.Find("worker thread not created").empty());
}

TEST(REGION_SUITE(StandinGame), TheFrameSettingRejectsCountsOutsideItsRange) {
  EXPECT_FALSE(rex::cvar::SetFlagByName("guest_demo_frames", "0"));
  EXPECT_FALSE(rex::cvar::SetFlagByName("guest_demo_frames", "abc"));
  EXPECT_TRUE(rex::cvar::SetFlagByName("guest_demo_frames", "2"));
  EXPECT_EQ(sd::DemoFrames(), 2);
  EXPECT_EQ(rex::cvar::GetFlagByName("guest_demo_frames"), "2");
}

}  // namespace
