// The stand-in's Direct3D functions in the built game programs, with the native renderer off:
// the draws run the game's own functions, and the draw-mix and resource-origin hooks inside them
// count the scene's calls (the European build only has their sites).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using shell_test::Installation;
using shell_test::LinesWith;
using shell_test::RunOptions;

RunOptions GameOptions(std::vector<std::string> args, Installation& app) {
  RunOptions options;
  options.args = std::move(args);
  options.unset_env = {"REX_GAME_DATA_ROOT", "REX_USER_DATA_ROOT", "REX_CACHE_ROOT",
                       "REX_LOG_LEVEL",      "REX_LOG_FILE",       "TW_INSTALL_ISO"};
  options.env["XDG_DATA_HOME"] = (app.folder() / "xdg").string();
  return options;
}

// Per frame the scene binds three vertex buffers, one index buffer and two textures, all made by
// the game's creation functions, and draws once of each kind: a list of 24 indices, a fan of 8
// and 12 quad vertices, and a strip of 8 vertices of 16 bytes from user memory.
TEST(GuestFrameProgram, TheDrawMixAndResourceOriginHooksCountTheScenesCalls) {
  Installation app(TW_TARNWELL_EXE);
  app.WriteGameData(tw::guest::Region::kEurope);
  const shell_test::RunResult result =
      shell_test::Run(app, GameOptions({"--guest_demo_frames=200", "--tw_draw_mix_log=true"}, app));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  const std::string log = app.ReadLog();
  const std::vector<std::string> mix = LinesWith(log, "Draw mix (60 frames, per frame): ");
  ASSERT_GE(mix.size(), 3u) << log;
  EXPECT_NE(mix[1].find("UP 1.0 calls 8 verts 0 KB | DV 2.0 calls 20 verts | DIV 1.0 calls 24 idx "
                        "| prims: p4=1.0 p5=1.0 p6=1.0 p13=1.0"),
            std::string::npos)
      << mix[1];
  const std::vector<std::string> origin = LinesWith(log, "Resource origin (60 frames): ");
  ASSERT_GE(origin.size(), 3u) << log;
  EXPECT_NE(origin[1].find("tagged objects 7 | vb hit 180 miss 0 | ib hit 60 miss 0 | tex hit 120 "
                           "miss 0"),
            std::string::npos)
      << origin[1];
  EXPECT_TRUE(LinesWith(log, "was NOT created through the XDK Create entry").empty()) << log;
}

TEST(GuestFrameProgram, TheUsaGameHasNoDrawMixSites) {
  Installation app(TW_TARNWELL_USA_EXE);
  app.WriteGameData(tw::guest::Region::kUsa);
  const shell_test::RunResult result =
      shell_test::Run(app, GameOptions({"--guest_demo_frames=70", "--tw_draw_mix_log=true"}, app));
  EXPECT_EQ(result.exit_code, 0);
  const std::string log = app.ReadLog();
  EXPECT_TRUE(LinesWith(log, "Draw mix").empty()) << log;
  EXPECT_TRUE(LinesWith(log, "Resource origin").empty()) << log;
}

}  // namespace
