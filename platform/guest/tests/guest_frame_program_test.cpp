// The stand-in's frame in the built game programs. With the native renderer the window shows the
// scene's geometry (the textured mesh in front of the strip, the fan, the three quads with the
// demo's replacement image, on the clear colour): the probes are texels of known colour at known
// places, and the log has no skipped draw and has the statistics lines. With the renderer off the
// draws run the game's own functions, and the draw-mix and resource-origin hooks inside them
// count the scene's calls (the European build only has their sites).
// GoogleTest before Xlib, whose None macro would rename GoogleTest's own.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

struct Rgb {
  int r, g, b;
};

Rgb FromGuestTexel(uint32_t texel) {
  return {int(texel & 0xFF), int(texel >> 8 & 0xFF), int(texel >> 16 & 0xFF)};
}
Rgb FromRgb(uint32_t rgb) { return {int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}; }
Rgb FromArgb(uint32_t argb) { return FromRgb(argb & 0xFFFFFF); }

// A place of the 1280 x 720 frame and the colours it may show (the rewritten tile has three).
struct Probe {
  const char* what;
  int x, y;
  std::vector<Rgb> colours;
};

// The colour of the checkerboard square (sx, sy) of the scene texture, 8 x 8 texels each.
std::vector<Rgb> SquareColours(int sx, int sy) {
  const int quadrant = (sy / 4) * 2 + sx / 4;
  const bool coloured = (sx ^ sy) % 2 == 0;
  std::vector<Rgb> colours = {
      FromGuestTexel(coloured ? sd::kSceneQuadrantColours[quadrant] : sd::kSquareWhite)};
  if (quadrant == 3) {
    for (uint32_t rewrite : sd::kRewriteColours) colours.push_back(FromGuestTexel(rewrite));
  }
  return colours;
}

std::vector<Probe> FrameProbes() {
  std::vector<Probe> probes;
  // The mesh shows the texture at four pixels a texel: every square at its centre. Its last row
  // lies over the strip, which is behind it.
  const int square = int(sd::kSquareTexels) * 4;
  for (int sy = 0; sy < 8; ++sy) {
    for (int sx = 0; sx < 8; ++sx) {
      probes.push_back({"mesh square", int(sd::kMeshRect.left) + sx * square + square / 2,
                        int(sd::kMeshRect.top) + sy * square + square / 2, SquareColours(sx, sy)});
    }
  }
  const Rgb fan = FromArgb(sd::kFanColour);
  const int cx = int(sd::kFanCentre[0]), cy = int(sd::kFanCentre[1]);
  for (const auto& [dx, dy] : {std::pair{0, 0}, {60, 0}, {-60, 0}, {30, 50}, {-30, -50}}) {
    probes.push_back({"fan", cx + dx, cy + dy, {fan}});
  }
  // The quads show the replacement image at two pixels a texel: its quadrants and its cross.
  for (const sd::SceneRect& quad : sd::kQuadRects) {
    const int left = int(quad.left), top = int(quad.top);
    for (int q = 0; q < 4; ++q) {
      probes.push_back({"replaced quad",
                        left + 32 + 64 * (q % 2),
                        top + 32 + 64 * (q / 2),
                        {FromRgb(sd::kReplacementQuadrantRgb[q])}});
    }
    probes.push_back(
        {"replaced quad's cross", left + 64, top + 64, {FromRgb(sd::kReplacementCrossRgb)}});
  }
  const Rgb strip = FromArgb(sd::kStripColour);
  probes.push_back({"strip", 700, 360, {strip}});
  probes.push_back({"strip below the mesh", 96, 380, {strip}});
  const Rgb clear = {int(sd::kClearColour[0] * 255 + 0.5f), int(sd::kClearColour[1] * 255 + 0.5f),
                     int(sd::kClearColour[2] * 255 + 0.5f)};
  // The first quad record covers the whole frame: drawn, it would hide the clear colour.
  for (const auto& [x, y] : {std::pair{1200, 60}, {700, 600}, {40, 40}}) {
    probes.push_back({"clear colour", x, y, {clear}});
  }
  return probes;
}

bool Near(const Rgb& a, const Rgb& b) {
  constexpr int kTolerance = 6;
  return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance &&
         std::abs(a.b - b.b) <= kTolerance;
}

// The window the program shows, as an image: the frame fitted into it, centred.
struct Capture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;

  Rgb AtFramePixel(int x, int y) const {
    int fit_width = width, fit_height = width * kFrameHeight / kFrameWidth;
    if (fit_height > height) {
      fit_height = height;
      fit_width = height * kFrameWidth / kFrameHeight;
    }
    const int wx = (width - fit_width) / 2 + int((x + 0.5) * fit_width / kFrameWidth);
    const int wy = (height - fit_height) / 2 + int((y + 0.5) * fit_height / kFrameHeight);
    return pixels[size_t(wy) * size_t(width) + size_t(wx)];
  }
};

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool OwnedBy(Display* display, Window window, int pid) {
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  if (net_wm_pid == None) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool owned = false;
  if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    owned = count == 1 && int(*reinterpret_cast<unsigned long*>(data)) == pid;
    XFree(data);
  }
  return owned;
}

// The largest viewable window of the process under `window`, and its area.
void FindLargestWindow(Display* display, Window window, int pid, Window& best, long& best_area) {
  XWindowAttributes attributes{};
  if (OwnedBy(display, window, pid) && XGetWindowAttributes(display, window, &attributes) &&
      attributes.map_state == IsViewable &&
      long(attributes.width) * attributes.height > best_area) {
    best = window;
    best_area = long(attributes.width) * attributes.height;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      FindLargestWindow(display, children[i], pid, best, best_area);
    }
    if (children) XFree(children);
  }
}

// The largest viewable window of the process, captured; empty when there is none.
Capture CaptureWindow(int pid) {
  Capture capture;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return capture;
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  Window best = 0;
  long best_area = 0;
  FindLargestWindow(display, DefaultRootWindow(display), pid, best, best_area);
  // Read from the screen, as a screenshot does: the window's own contents may be in a visual
  // that cannot be read back.
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = 0;
  const Window root = DefaultRootWindow(display);
  if (best && XGetWindowAttributes(display, best, &attributes) &&
      XTranslateCoordinates(display, best, root, 0, 0, &x, &y, &child)) {
    if (XImage* image = XGetImage(display, root, x, y, attributes.width, attributes.height,
                                  AllPlanes, ZPixmap)) {
      capture.width = attributes.width;
      capture.height = attributes.height;
      capture.pixels.reserve(size_t(capture.width) * size_t(capture.height));
      // A 24-bit screen keeps 32-bit pixels, 0x00RRGGBB; others go through XGetPixel.
      const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                          image->byte_order == LSBFirst;
      for (int row = 0; row < capture.height; ++row) {
        const auto* line =
            reinterpret_cast<const uint32_t*>(image->data + size_t(row) * image->bytes_per_line);
        for (int column = 0; column < capture.width; ++column) {
          const unsigned long pixel = direct ? line[column] : XGetPixel(image, column, row);
          capture.pixels.push_back(
              {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)});
        }
      }
      XDestroyImage(image);
    }
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return capture;
}

// The probes a capture gets wrong, one line each.
std::string Mismatches(const Capture& capture, const std::vector<Probe>& probes) {
  std::string text;
  for (const Probe& probe : probes) {
    const Rgb seen = capture.AtFramePixel(probe.x, probe.y);
    bool matched = false;
    for (const Rgb& colour : probe.colours) matched = matched || Near(seen, colour);
    if (!matched) {
      text += std::string(probe.what) + " at (" + std::to_string(probe.x) + ", " +
              std::to_string(probe.y) + ") shows " + std::to_string(seen.r) + " " +
              std::to_string(seen.g) + " " + std::to_string(seen.b) + ", expected " +
              std::to_string(probe.colours[0].r) + " " + std::to_string(probe.colours[0].g) + " " +
              std::to_string(probe.colours[0].b) + "\n";
    }
  }
  return text;
}

RunOptions GameOptions(std::vector<std::string> args, Installation& app) {
  RunOptions options;
  options.args = std::move(args);
  options.unset_env = shell_test::kHostOverrideVariables;
  options.env["XDG_DATA_HOME"] = (app.folder() / "xdg").string();
  return options;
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
  const std::vector<Probe> probes = FrameProbes();
  RunOptions options = GameOptions(
      {"--guest_demo_frames=250", "--tw_native_render=true", "--tw_native_stats_frames=120"}, app);
  // The machine's rendering is software: give slow (and sanitized) runs their time.
  options.timeout = std::chrono::minutes(5);
  std::string last_mismatches = "no window captured\n";
  bool shown = false;
  // Captures until one shows the scene with its bottom right tile rewritten; the window closes
  // before the program ends, so only captures of the window count.
  bool rewrite_shown = false;
  Rgb last_tile{};
  int captures = 0;
  options.while_running = [&](int pid) {
    const Capture capture = CaptureWindow(pid);
    if (capture.pixels.empty()) return false;
    ++captures;
    last_mismatches = Mismatches(capture, probes);
    if (!last_mismatches.empty()) return false;
    shown = true;
    const Rgb tile =
        capture.AtFramePixel(int(sd::kMeshRect.right) - 16, int(sd::kMeshRect.bottom) - 48);
    last_tile = tile;
    for (uint32_t rewrite : sd::kRewriteColours) {
      rewrite_shown = rewrite_shown || Near(tile, FromGuestTexel(rewrite));
    }
    return rewrite_shown;
  };
  shell_test::RunResult result = shell_test::Run(app, options);
  // A run whose window the screen never gave back says nothing of the picture (seen a few times
  // under AddressSanitizer on a loaded machine, cause unknown): the game runs once more, with a
  // fresh log.
  if (captures == 0 && result.exit_code == 0 && !result.timed_out) {
    fs::remove_all(app.folder() / "logs");
    result = shell_test::Run(app, options);
  }
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(shown) << "the last capture differs:\n" << last_mismatches;
  EXPECT_TRUE(rewrite_shown) << "the guest's rewrite of the tile never reached the picture; the "
                                "last capture showed it as "
                             << last_tile.r << " " << last_tile.g << " " << last_tile.b;

  const std::string log = app.ReadLog();
  EXPECT_TRUE(LinesWith(log, "draw skipped").empty()) << log;
  // The first swap comes before the scene's first frame. The rewrites end the frames of swaps
  // 120 and 240, which the page watch catches.
  const std::vector<std::string> frames = LinesWith(log, "Native renderer: frame #");
  ASSERT_EQ(frames.size(), 3u) << log;
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_NE(frames[i].find("#" + std::to_string(120 * i) +
                             ": 4 draws (0 skipped), 1 resolves (0 partial), 1 clears"),
              std::string::npos)
        << frames[i];
    EXPECT_NE(frames[i].find("(watch hits 1 changed 1 "), std::string::npos) << frames[i];
  }
  EXPECT_FALSE(LinesWith(log, "Native texture replacement: ").empty()) << log;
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
