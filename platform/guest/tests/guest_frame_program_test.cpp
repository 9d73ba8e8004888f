// The stand-in's frame in the built game programs. With the native renderer the picture is the
// scene's geometry (the textured mesh in front of the strip, the fan, the three quads with the
// demo's replacement image, the grid of 260 cells each showing a texture of its own, on the clear
// colour), read from the front buffer that the renderer's frame dump writes: the probes are
// texels of known colour at known places, and the log has no skipped draw and has the statistics
// lines. With the renderer off the draws run the game's own
// functions, and the draw-mix and resource-origin hooks inside them count the scene's calls (the
// European build only has their sites).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "program_runner.h"
#include "standin_d3d.h"
#include "standin_textures.h"

namespace {

namespace fs = std::filesystem;
namespace sd = tarnwell_standin;
using shell_test::Installation;
using shell_test::LinesWith;
using shell_test::RunOptions;

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;
// Two frames are dumped. A trigger file there at the start is found at the first swap, which
// dumps the next frame, the scene's first: the tile shows the texture's own squares. The frame
// the dump setting names comes after the guest's second rewrite of the tile, which ends frame
// 239: the tile has changed twice and shows the first rewrite colour again.
constexpr int kFirstSceneFrame = 1;
constexpr int kDumpFrame = 245;

struct Rgb {
  int r, g, b;
};

Rgb FromGuestTexel(uint32_t texel) {
  return {int(texel & 0xFF), int(texel >> 8 & 0xFF), int(texel >> 16 & 0xFF)};
}
Rgb FromRgb(uint32_t rgb) { return {int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}; }
Rgb FromArgb(uint32_t argb) { return FromRgb(argb & 0xFFFFFF); }

bool Near(const Rgb& a, const Rgb& b) {
  constexpr int kTolerance = 6;
  return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance &&
         std::abs(a.b - b.b) <= kTolerance;
}

Rgb ClearColour() {
  return {int(sd::kClearColour[0] * 255 + 0.5f), int(sd::kClearColour[1] * 255 + 0.5f),
          int(sd::kClearColour[2] * 255 + 0.5f)};
}

// A place of the 1280 x 720 frame and the colour it shows.
struct Probe {
  std::string what;
  int x, y;
  Rgb colour;
};

// The probes of a frame whose bottom right tile of the scene texture the guest filled with
// `rewritten_tile`, or left as it was.
std::vector<Probe> FrameProbes(std::optional<uint32_t> rewritten_tile) {
  std::vector<Probe> probes;
  // The mesh shows the texture at four pixels a texel: every checkerboard square of 8 x 8 texels
  // at its centre. The bottom right quadrant is the tile the guest rewrites with one colour. The
  // mesh's last row lies over the strip, which is behind it.
  const int square = int(sd::kSquareTexels) * 4;
  for (int sy = 0; sy < 8; ++sy) {
    for (int sx = 0; sx < 8; ++sx) {
      const int quadrant = (sy / 4) * 2 + sx / 4;
      const bool coloured = (sx ^ sy) % 2 == 0;
      const uint32_t texel = quadrant == 3 && rewritten_tile ? *rewritten_tile
                             : coloured                      ? sd::kSceneQuadrantColours[quadrant]
                                                             : sd::kSquareWhite;
      probes.push_back({quadrant == 3 ? "rewritten tile" : "mesh square",
                        int(sd::kMeshRect.left) + sx * square + square / 2,
                        int(sd::kMeshRect.top) + sy * square + square / 2, FromGuestTexel(texel)});
    }
  }
  const Rgb fan = FromArgb(sd::kFanColour);
  const int cx = int(sd::kFanCentre[0]), cy = int(sd::kFanCentre[1]);
  for (const auto& [dx, dy] : {std::pair{0, 0}, {60, 0}, {-60, 0}, {30, 50}, {-30, -50}}) {
    probes.push_back({"fan", cx + dx, cy + dy, fan});
  }
  // The quads show the replacement image at two pixels a texel: its quadrants and its cross.
  for (const sd::SceneRect& quad : sd::kQuadRects) {
    const int left = int(quad.left), top = int(quad.top);
    for (int q = 0; q < 4; ++q) {
      probes.push_back({"replaced quad", left + 32 + 64 * (q % 2), top + 32 + 64 * (q / 2),
                        FromRgb(sd::kReplacementQuadrantRgb[q])});
    }
    probes.push_back(
        {"replaced quad's cross", left + 64, top + 64, FromRgb(sd::kReplacementCrossRgb)});
  }
  const Rgb strip = FromArgb(sd::kStripColour);
  probes.push_back({"strip", 700, 360, strip});
  probes.push_back({"strip below the mesh", 96, 380, strip});
  // Every cell of the grid at its centre: a view read from the wrong place shows another cell's
  // colour, or none.
  for (uint32_t cell = 0; cell < sd::kGridCells; ++cell) {
    const sd::SceneRect rect = sd::GridCellRect(cell);
    probes.push_back({"grid cell " + std::to_string(cell), int(rect.left + rect.right) / 2,
                      int(rect.top + rect.bottom) / 2, FromGuestTexel(sd::GridCellTexel(cell))});
  }
  // The first quad record covers the whole frame: drawn, it would hide the clear colour. The
  // grid's cells keep a gap between them.
  const sd::SceneRect first_cell = sd::GridCellRect(0);
  for (const auto& [x, y] : {std::pair{1200, 60},
                             {1200, 600},
                             {40, 40},
                             {int(first_cell.right) + 2, int(first_cell.top) + 12}}) {
    probes.push_back({"clear colour", x, y, ClearColour()});
  }
  return probes;
}

// A binary PPM image as the frame dump writes it.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;

  Rgb At(int x, int y) const {
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// The picture in `path`; none, with the reason in `error`, when it is missing or not a whole
// binary PPM of 8-bit samples.
std::optional<Picture> ReadPpm(const fs::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max_value = 0;
  Picture picture;
  if (!(in >> magic >> picture.width >> picture.height >> max_value) || magic != "P6" ||
      max_value != 255 || picture.width <= 0 || picture.height <= 0 || in.get() != '\n') {
    error = path.string() + " has no binary PPM header";
    return std::nullopt;
  }
  picture.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3) {
    error = path.string() + " holds " + std::to_string(picture.rgb.size()) + " bytes of pixels";
    return std::nullopt;
  }
  return picture;
}

// The front buffer's image that the dump of `frame` wrote into the dump folder.
std::optional<Picture> DumpedFrontBuffer(const fs::path& dump_folder, int frame,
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

// The probes a picture gets wrong, one line each.
std::string Mismatches(const Picture& picture, const std::vector<Probe>& probes) {
  std::string text;
  for (const Probe& probe : probes) {
    const Rgb seen = picture.At(probe.x, probe.y);
    if (!Near(seen, probe.colour)) {
      text += probe.what + " at (" + std::to_string(probe.x) + ", " + std::to_string(probe.y) +
              ") shows " + std::to_string(seen.r) + " " + std::to_string(seen.g) + " " +
              std::to_string(seen.b) + ", expected " + std::to_string(probe.colour.r) + " " +
              std::to_string(probe.colour.g) + " " + std::to_string(probe.colour.b) + "\n";
    }
  }
  return text;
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
    const Rgb colour = FromGuestTexel(sd::GridCellTexel(cell));
    EXPECT_FALSE(Near(colour, ClearColour())) << "cell " << cell;
    EXPECT_FALSE(Near(colour, {0, 0, 0})) << "cell " << cell;
    for (uint32_t other = 0; other < cell; ++other) {
      EXPECT_FALSE(Near(colour, FromGuestTexel(sd::GridCellTexel(other))))
          << "cells " << other << " and " << cell;
    }
  }
}

// A texture that the renderer put where the scene's shaders do not look shows the marker colour,
// which no probe expects.
TEST(GuestFrameProgram, TheMarkerOfAnUncoveredWindowPositionFailsEveryProbe) {
  const Rgb marker = FromArgb(sd::kUncoveredPositionColour);
  for (const std::optional<uint32_t>& rewritten_tile :
       {std::optional<uint32_t>{}, std::optional<uint32_t>{sd::kRewriteColours[0]}}) {
    for (const Probe& probe : FrameProbes(rewritten_tile)) {
      EXPECT_FALSE(Near(probe.colour, marker)) << probe.what;
    }
  }
}

TEST(GuestFrameProgram, TheNativeRendererShowsTheSceneWithItsReplacedTexture) {
  Installation app(TW_TARNWELL_EXE);
  app.WriteGameData(tw::guest::Region::kEurope);
  fs::create_directories(app.folder() / "native");
  fs::copy_file(TW_STANDIN_SHADER_CACHE, app.folder() / "native" / "tw_native_shaders.bin");
  fs::create_directories(app.folder() / "textures");
  for (const fs::directory_entry& entry : fs::directory_iterator(TW_STANDIN_TEXTURES)) {
    if (entry.path().extension() == ".png") {
      fs::copy_file(entry.path(), app.folder() / "textures" / entry.path().filename());
    }
  }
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
    const std::optional<Picture> picture =
        DumpedFrontBuffer(app.folder() / "logs" / "native_dump", frame, error);
    ASSERT_TRUE(picture) << error;
    ASSERT_EQ(picture->width, kFrameWidth);
    ASSERT_EQ(picture->height, kFrameHeight);
    const std::string mismatches = Mismatches(*picture, FrameProbes(rewritten_tile));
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
