// The stand-in's frame in the built game programs. With the native renderer the picture is the
// scene's geometry (the textured mesh in front of the strip, the fan, the three quads with the
// demo's replacement image, the grid of 260 cells each showing a texture of its own, on the clear
// colour), read from the front buffer that the renderer's frame dump writes: the probes are
// texels of known colour at known places, and the log has no skipped draw and has the statistics
// lines. The demo's screenshot of the same scene is the window's own picture, which shows the
// scene under another window. With the renderer off the draws run the game's own functions, and
// the draw-mix and resource-origin hooks inside them count the scene's calls (the European build
// only has their sites).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_connection.h"
#include "program_runner.h"
#include "standin_d3d.h"
#include "standin_frame_probes.h"
#include "standin_textures.h"

namespace {

namespace fs = std::filesystem;
namespace sd = tarnwell_standin;
using shell_test::Installation;
using shell_test::LinesWith;
using shell_test::RunOptions;

// Two frames are dumped. A trigger file there at the start is found at the first swap, which
// dumps the next frame, the scene's first: the tile shows the texture's own squares. The frame
// the dump setting names comes after the guest's second rewrite of the tile, which ends frame
// 239: the tile has changed twice and shows the first rewrite colour again.
constexpr int kFirstSceneFrame = 1;
constexpr int kDumpFrame = 245;

// The binary PPM image in `path`, as the frame dump writes it; none, with the reason in `error`,
// when it is missing or not a whole binary PPM of 8-bit samples.
std::optional<sd::FramePicture> ReadPpm(const fs::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max_value = 0;
  sd::FramePicture picture;
  if (!(in >> magic >> picture.width >> picture.height >> max_value) || magic != "P6" ||
      max_value != 255 || picture.width <= 0 || picture.height <= 0 || in.get() != '\n') {
    error = path.string() + " has no binary PPM header";
    return std::nullopt;
  }
  picture.samples.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (picture.samples.size() != size_t(picture.width) * size_t(picture.height) * 3) {
    error = path.string() + " holds " + std::to_string(picture.samples.size()) + " bytes of pixels";
    return std::nullopt;
  }
  return picture;
}

// The front buffer's image that the dump of `frame` wrote into the dump folder.
std::optional<sd::FramePicture> DumpedFrontBuffer(const fs::path& dump_folder, int frame,
                                                  std::string& error) {
  const std::string prefix = "f" + std::to_string(frame) + "_front_";
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(dump_folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".ppm") {
      return ReadPpm(entry.path(), error);
    }
  }
  error = "no " + prefix + "*.ppm in " + dump_folder.string();
  return std::nullopt;
}

// The views in use that a frame line names ("views 265/32768"); -1 when it names none.
int ViewsInUse(const std::string& frame_line) {
  const std::string label = ", views ";
  const size_t at = frame_line.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(frame_line.c_str() + at + label.size());
}

RunOptions GameOptions(std::vector<std::string> args, Installation& app) {
  RunOptions options;
  options.args = std::move(args);
  options.unset_env = shell_test::kHostOverrideVariables;
  options.env["XDG_DATA_HOME"] = (app.folder() / "xdg").string();
  return options;
}

// The grid's probes tell a cell from every other, from the clear colour and from the zeros of a
// view that reads nothing.
TEST(GuestFrameProgram, EveryGridCellHasAColourOfItsOwn) {
  for (uint32_t cell = 0; cell < sd::kGridCells; ++cell) {
    const sd::Rgb colour = sd::FromGuestTexel(sd::GridCellTexel(cell));
    EXPECT_FALSE(sd::Near(colour, sd::ClearColourRgb())) << "cell " << cell;
    EXPECT_FALSE(sd::Near(colour, {0, 0, 0})) << "cell " << cell;
    for (uint32_t other = 0; other < cell; ++other) {
      EXPECT_FALSE(sd::Near(colour, sd::FromGuestTexel(sd::GridCellTexel(other))))
          << "cells " << other << " and " << cell;
    }
  }
}

// A texture that the renderer put where the scene's shaders do not look shows the marker colour,
// which no probe expects.
TEST(GuestFrameProgram, TheMarkerOfAnUncoveredWindowPositionFailsEveryProbe) {
  const sd::Rgb marker = sd::FromArgb(sd::kUncoveredPositionColour);
  for (const std::optional<uint32_t>& rewritten_tile :
       {std::optional<uint32_t>{}, std::optional<uint32_t>{sd::kRewriteColours[0]}}) {
    for (const sd::Probe& probe : sd::FrameProbes(rewritten_tile)) {
      EXPECT_FALSE(sd::Near(probe.colour, marker)) << probe.what;
    }
  }
}

// The European game with what the native renderer draws the scene with, as the demo has it: the
// stand-in's native shader cache and the replacement image of the quads' texture.
void WriteNativeScene(Installation& app) {
  app.WriteGameData(tw::guest::Region::kEurope);
  fs::create_directories(app.folder() / "native");
  fs::copy_file(TW_STANDIN_SHADER_CACHE, app.folder() / "native" / "tw_native_shaders.bin");
  fs::create_directories(app.folder() / "textures");
  for (const fs::directory_entry& entry : fs::directory_iterator(TW_STANDIN_TEXTURES)) {
    if (entry.path().extension() == ".png") {
      fs::copy_file(entry.path(), app.folder() / "textures" / entry.path().filename());
    }
  }
}

// Runs a command line through the shell with its standard error in `errors`; its exit status.
int RunCommand(const std::string& command, const fs::path& errors) {
  const int status = std::system((command + " 2>'" + errors.string() + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GuestFrameProgram, TheNativeRendererShowsTheSceneWithItsReplacedTexture) {
  Installation app(TW_TARNWELL_EXE);
  WriteNativeScene(app);
  app.WriteFile("logs/native_dump.trigger", "");
  RunOptions options = GameOptions(
      {"--guest_demo_frames=250", "--tw_native_render=true", "--tw_native_stats_frames=120",
       "--tw_native_dump_frame=" + std::to_string(kDumpFrame)},
      app);
  // The machine's rendering is software: give slow (and sanitized) runs their time.
  options.timeout = std::chrono::minutes(5);
  const shell_test::RunResult result = shell_test::Run(app, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);

  for (const auto& [frame, rewritten_tile] :
       {std::pair<int, std::optional<uint32_t>>{kFirstSceneFrame, std::nullopt},
        {kDumpFrame, sd::kRewriteColours[0]}}) {
    std::string error;
    const std::optional<sd::FramePicture> picture =
        DumpedFrontBuffer(app.folder() / "logs" / "native_dump", frame, error);
    ASSERT_TRUE(picture) << error;
    ASSERT_EQ(picture->width, int(sd::kFrontBufferWidth));
    ASSERT_EQ(picture->height, int(sd::kFrontBufferHeight));
    const std::string mismatches = sd::Mismatches(*picture, sd::FrameProbes(rewritten_tile));
    EXPECT_TRUE(mismatches.empty()) << "the front buffer of frame " << frame << " differs:\n"
                                    << mismatches;
  }

  const std::string log = app.ReadLog();
  EXPECT_TRUE(LinesWith(log, "draw skipped").empty()) << log;
  // The first swap comes before the scene's first frame. The rewrites end the frames of swaps
  // 120 and 240, which the page watch catches. A frame draws the mesh, the fan, the quads, the
  // strip and the grid's cells several to a draw, and the grid's textures keep more than 256
  // views alive.
  const std::vector<std::string> frames = LinesWith(log, "Native renderer: frame #");
  ASSERT_EQ(frames.size(), 3u) << log;
  const uint32_t draws = 4 + sd::kGridCells / sd::kGridCellsPerDraw;
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_NE(frames[i].find("#" + std::to_string(120 * i) + ": " + std::to_string(draws) +
                             " draws (0 skipped), 1 resolves (0 partial), 1 clears"),
              std::string::npos)
        << frames[i];
    EXPECT_NE(frames[i].find("(watch hits 1 changed 1 "), std::string::npos) << frames[i];
    EXPECT_GT(ViewsInUse(frames[i]), 256) << frames[i];
  }
  EXPECT_FALSE(LinesWith(log, "Native texture replacement: ").empty()) << log;
}

// The demo's screenshot. While a window of another program lies over the game's, a picture of the
// window's own contents (tw_window_capture) shows the scene; a picture read from the screen there
// (ImageMagick's import) is all black, and the demo's check fails it, saying so.
TEST(GuestFrameProgram, TheDemosScreenshotShowsTheSceneUnderAnotherWindowAndABlackOneFails) {
  Installation app(TW_TARNWELL_EXE);
  WriteNativeScene(app);
  RunOptions options = GameOptions({"--guest_demo_frames=100000", "--tw_native_render=true"}, app);
  options.timeout = std::chrono::minutes(5);
  const fs::path captured = app.folder() / "captured.png";
  const fs::path from_screen = app.folder() / "from_screen.png";
  const fs::path errors = app.folder() / "errors.txt";
  std::string cover_error, capture_errors, import_errors;
  int capture_status = -1, import_status = -1;
  bool closed = false;
  options.while_running = [&](shell_test::RunningProgram& program) {
    if (!program.LogHas("Stand-in frame statistics: 60 frames presented")) return false;
    const uint32_t window = program.WindowId("Tarnwell Recompilation");
    if (window == 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::unique_ptr<rex::test::DisplayConnection> cover =
        rex::test::DisplayConnection::Open(deadline, cover_error);
    if (cover && cover->CoverScreen(deadline, cover_error)) {
      const std::string id = std::to_string(window);
      capture_status = RunCommand(
          "timeout 60 '" TW_WINDOW_CAPTURE "' " + id + " '" + captured.string() + "'", errors);
      capture_errors = ReadText(errors);
      import_status =
          RunCommand("timeout 60 import -window " + id + " '" + from_screen.string() + "'", errors);
      import_errors = ReadText(errors);
    }
    closed = program.RequestWindowClose("Tarnwell Recompilation");
    return true;
  };
  const shell_test::RunResult result = shell_test::Run(app, options);
  EXPECT_TRUE(closed);
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_TRUE(cover_error.empty()) << cover_error;
  ASSERT_EQ(capture_status, 0) << capture_errors;
  ASSERT_EQ(import_status, 0) << import_errors;

  EXPECT_EQ(RunCommand("'" TW_CHECK_SCENE_PICTURE "' '" + captured.string() + "'", errors), 0)
      << ReadText(errors);
  EXPECT_EQ(RunCommand("'" TW_CHECK_SCENE_PICTURE "' '" + from_screen.string() + "'", errors), 1);
  EXPECT_NE(
      ReadText(errors).find(from_screen.string() +
                            " does not show the stand-in's scene:\n  the picture is all black"),
      std::string::npos)
      << ReadText(errors);
}

// Per frame the scene binds four vertex buffers, one index buffer and 262 textures (the grid's
// 260 among them), all made by the game's creation functions, and draws a list of 24 indices, a
// fan of 8, 12 quad vertices and the grid's 13 quads of 4 vertices twenty times, and a strip of
// 8 vertices of 16 bytes from user memory.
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
  EXPECT_NE(mix[1].find("UP 1.0 calls 8 verts 0 KB | DV 22.0 calls 1060 verts | DIV 1.0 calls 24 "
                        "idx | prims: p4=1.0 p5=1.0 p6=1.0 p13=21.0"),
            std::string::npos)
      << mix[1];
  const std::vector<std::string> origin = LinesWith(log, "Resource origin (60 frames): ");
  ASSERT_GE(origin.size(), 3u) << log;
  EXPECT_NE(origin[1].find("tagged objects 268 | vb hit 240 miss 0 | ib hit 60 miss 0 | tex hit "
                           "15720 miss 0"),
            std::string::npos)
      << origin[1];
  EXPECT_TRUE(LinesWith(log, "was NOT created through the XDK Create entry").empty()) << log;
}

// The setting is taken and the game plays past the 60 frames after which the European build
// logs its first lines; the USA build logs none.
TEST(GuestFrameProgram, TheUsaGameHasNoDrawMixSites) {
  Installation app(TW_TARNWELL_USA_EXE);
  app.WriteGameData(tw::guest::Region::kUsa);
  const shell_test::RunResult result =
      shell_test::Run(app, GameOptions({"--guest_demo_frames=70", "--tw_draw_mix_log=true"}, app));
  EXPECT_EQ(result.exit_code, 0);
  const std::string log = app.ReadLog();
  ASSERT_FALSE(LinesWith(log, "Stand-in game: 70 frames swapped").empty()) << log;
  EXPECT_TRUE(LinesWith(log, "unknown setting").empty()) << log;
  EXPECT_TRUE(LinesWith(log, "Draw mix").empty()) << log;
  EXPECT_TRUE(LinesWith(log, "Resource origin").empty()) << log;
}

}  // namespace
