// Checks that a picture of the game's window shows the stand-in's scene, as the demo does with
// its screenshot: every probe of the frame (the textured mesh, the fan, the quads with their
// replacement image, the strip, each of the grid's cells and the clear colour) within its
// tolerance, but those of the tile that the guest rewrites every few seconds; and the grid's
// cells in as many distinct colours as there are cells.
//
//   tw_check_scene_picture <picture.png>
//
// Exits with 0 when the picture shows the scene, 1 with what it shows instead on stderr, 2 on a
// wrong command line.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "native_texrep/png_decode.h"
#include "standin_d3d.h"
#include "standin_frame_probes.h"

namespace {

namespace sd = tarnwell_standin;

// The lines of mismatches shown; the rest are counted.
constexpr size_t kMismatchesShown = 12;

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// What is wrong with the picture, one line each; empty when it shows the scene.
std::vector<std::string> Faults(const sd::FramePicture& picture) {
  if (picture.width != int(sd::kFrontBufferWidth) ||
      picture.height != int(sd::kFrontBufferHeight)) {
    return {"the picture is " + Size(picture.width, picture.height) + ", not the window's " +
            Size(sd::kFrontBufferWidth, sd::kFrontBufferHeight)};
  }
  bool black = true;
  for (int y = 0; y < picture.height && black; ++y) {
    for (int x = 0; x < picture.width && black; ++x) black = picture.At(x, y) == sd::Rgb{0, 0, 0};
  }
  if (black) {
    return {
        "the picture is all black: the game painted nothing, or the picture was taken of "
        "the screen where another window lies over the game's"};
  }
  std::vector<std::string> faults;
  std::vector<sd::Probe> probes = sd::FrameProbes(std::nullopt);
  std::erase_if(probes, [](const sd::Probe& probe) { return probe.in_rewritten_tile; });
  const std::string mismatches = sd::Mismatches(picture, probes);
  size_t from = 0;
  for (size_t end; (end = mismatches.find('\n', from)) != std::string::npos; from = end + 1) {
    faults.push_back(mismatches.substr(from, end - from));
  }
  if (faults.size() > kMismatchesShown) {
    const size_t more = faults.size() - kMismatchesShown;
    faults.resize(kMismatchesShown);
    faults.push_back("and " + std::to_string(more) + " more places of the " +
                     std::to_string(probes.size()) + " looked at");
  }
  std::set<sd::Rgb> cell_colours;
  for (uint32_t cell = 0; cell < sd::kGridCells; ++cell) {
    const sd::SceneRect rect = sd::GridCellRect(cell);
    cell_colours.insert(
        picture.At(int(rect.left + rect.right) / 2, int(rect.top + rect.bottom) / 2));
  }
  if (cell_colours.size() != sd::kGridCells) {
    faults.push_back("the grid's " + std::to_string(sd::kGridCells) + " cells show " +
                     std::to_string(cell_colours.size()) + " distinct colours");
  }
  return faults;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
    return 2;
  }
  tw::native::texrep::PngImage image;
  std::string error;
  if (!tw::native::texrep::DecodePngFile(argv[1], image, error)) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  const sd::FramePicture picture{int(image.width), int(image.height), 4, std::move(image.pixels)};
  const std::vector<std::string> faults = Faults(picture);
  if (faults.empty()) return 0;
  std::fprintf(stderr, "%s: %s does not show the stand-in's scene:\n", argv[0], argv[1]);
  for (const std::string& fault : faults) std::fprintf(stderr, "  %s\n", fault.c_str());
  return 1;
}
