// The hooks at work in the built game programs: each program plays the stand-in game with the
// hooks' diagnostics on, and its log shows every hook that the stand-in reaches firing.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using shell_test::InOrder;
using shell_test::Installation;
using shell_test::RunOptions;

// Both builds' titles hold it from the moment the runtime is constructed.
constexpr char kTitle[] = "Tarnwell Recompilation";
// The frames the game may play. The test ends the run once the log shows what it waits for;
// a run that never shows it ends after these, some ten times as many as that takes.
constexpr int kFrameBound = 3600;
// The frames the car scene waits at most for the mouse to turn its camera: the pointer events
// reach the game when the shared display gets to them, which a loaded machine has delayed by
// seconds, longer than the one second the scene lasts.
constexpr int kCarHoldFrames = 1800;

// The line that ends the car scene, which waits for the mouse for up to kCarHoldFrames.
constexpr char kCarSceneOver[] = "Controller layout: Ferrin stopped driving";

// Plays the region's game until its log shows every one of `last_lines`, then closes its window.
std::string Play(Installation& app, tw::guest::Region region,
                 const std::vector<std::string>& last_lines) {
  app.WriteGameData(region);
  RunOptions options;
  options.args = {"--guest_demo_frames=" + std::to_string(kFrameBound),
                  "--guest_demo_car_hold=" + std::to_string(kCarHoldFrames),
                  "--tw_skip_intro=menu",
                  "--tw_title_state_log=true",
                  "--tw_60fps_stats=true",
                  "--tw_audio_cue_log=true",
                  "--tw_mouse_camera_log=true",
                  "--tw_mouse_camera_trace=true"};
  options.unset_env = shell_test::kHostOverrideVariables;
  options.env["XDG_DATA_HOME"] = (app.folder() / "xdg").string();
  // The frames are paced at 60 a second; a sanitizer build on a loaded machine runs them
  // several times slower than that.
  options.timeout = std::chrono::minutes(4);
  // The player moves the mouse to and fro over the window all along, on foot and in the car.
  int moves = 0;
  bool closed = false;
  options.while_running = [&](shell_test::RunningProgram& program) {
    if (std::all_of(last_lines.begin(), last_lines.end(),
                    [&](const std::string& line) { return program.LogHas(line); })) {
      closed = program.RequestWindowClose(kTitle);
      return closed;
    }
    const int x = moves % 2 ? 400 : 460;
    if (program.SendPointerMotion(kTitle, x, 300)) ++moves;
    return false;
  };
  const shell_test::RunResult result = shell_test::Run(app, options);
  std::string awaited;
  for (const std::string& line : last_lines) awaited += " \"" + line + "\"";
  EXPECT_TRUE(closed) << "the game ended before its log showed" << awaited;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  return app.ReadLog();
}

// What both builds show: the filter before the banner, the start-up's thread, save, physics and
// sound lines, the intro skip, the effects, the cameras, and the drive from frame 240 to 300.
void ExpectTheHooksAtWork(const std::string& log, const std::string& edition) {
  EXPECT_TRUE(InOrder(log, {"Controller layout filter installed (tw_pad_layout = original)",
                            "Tarnwell Recompilation 2.0.14" + edition + " (build "}));
  EXPECT_TRUE(InOrder(log, {"Thread 0002 'StandinWorker' created with a 256 KB stack",
                            "Guest thread stack: start "}));
  EXPECT_TRUE(InOrder(log, {"64 KB -> 256 KB (tw_guest_stack_scale 4, #39)"}));
  EXPECT_TRUE(InOrder(log, {"Save: XamContentCreate(flags 0x12) failed with ACCESS_DENIED",
                            "Stand-in game: save container with flags 0x12: result 1167"}));
  EXPECT_TRUE(InOrder(log, {"PhysX print: PhysX SDK 2.8.1 ready (x1)",
                            "PhysX invalid-parameter (1): NxActor::setGlobalPose: the actor is "
                            "static [Physics/NxActor.cpp:214] (x2)",
                            "SE cue 17 (engine "}));
  EXPECT_TRUE(InOrder(log, {"title init: this ", "Intro skipped: title state 80 -> 97",
                            "Intro skipped: pressing Start over the opening movie",
                            "Intro skipped: pressing Start on the title screen",
                            "Intro skipped: Start accepted after "}));
  EXPECT_TRUE(
      InOrder(log, {"60 FPS: fixed-step effect ", " advances by 0.5 instead of 1 (tick 1)"}));
  EXPECT_TRUE(InOrder(log, {"TWCameraMouseHook[absolute] #1: active=true",
                            "TWCameraMouseHook[delta] #2: active=true"}));
  EXPECT_TRUE(InOrder(log, {"Vehicle: the car reads the pad triggers (Ferrin is at the wheel)",
                            "Controller layout: Ferrin is driving, Quellcut remap paused",
                            "Controller layout: Ferrin stopped driving, Quellcut remap active"}));
  // In the car only the car's cameras run, so the look-around takes the mouse's movement and
  // holds the camera turned.
  const std::regex moved_and_held(
      R"(TWCameraTrace car view=[0-9A-F]{8} .* dx=(?!0 )\S+ dy=\S+ held yaw (?!-?0\.0000 ))");
  const std::vector<std::string> car_lines = shell_test::LinesWith(log, "TWCameraTrace car ");
  EXPECT_TRUE(
      std::any_of(car_lines.begin(), car_lines.end(),
                  [&](const std::string& line) { return std::regex_search(line, moved_and_held); }))
      << "no car camera line shows the mouse's movement held (" << car_lines.size()
      << " car camera lines)";
  // The car scene waited for the mouse, and no longer.
  EXPECT_TRUE(InOrder(log, {"TWCameraTrace car ", "Stand-in game: the car's camera turned",
                            "Controller layout: Ferrin stopped driving"}));
}

// The statistics line of frame 600 may come before the car scene is over: the scene waits for the
// mouse's movement, which a stalled display holds up for seconds.
TEST(HooksProgram, TheEuropeanGameShowsEveryHookAtWork) {
  Installation app(TW_TARNWELL_EXE);
  const std::string log =
      Play(app, tw::guest::Region::kEurope, {"TW60 stats: 600 frames avg ", kCarSceneOver});
  ExpectTheHooksAtWork(log, "");
  // 600 timed frames (the first has no earlier one): a statistics line, game time on real time.
  EXPECT_TRUE(InOrder(
      log, {"TW60 stats: 600 frames avg ", "; game/real ", "; even pacing true (resyncs total "}));
}

TEST(HooksProgram, TheUsaGameShowsItsHooksAtWork) {
  Installation app(TW_TARNWELL_USA_EXE);
  ExpectTheHooksAtWork(Play(app, tw::guest::Region::kUsa, {kCarSceneOver}), " USA");
}

}  // namespace
