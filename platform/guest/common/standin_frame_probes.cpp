#include "standin_frame_probes.h"

#include <cstdlib>
#include <utility>

#include "standin_d3d.h"
#include "standin_textures.h"

namespace tarnwell_standin {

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

Rgb ClearColourRgb() {
  return {int(kClearColour[0] * 255 + 0.5f), int(kClearColour[1] * 255 + 0.5f),
          int(kClearColour[2] * 255 + 0.5f)};
}

std::vector<Probe> FrameProbes(std::optional<uint32_t> rewritten_tile) {
  std::vector<Probe> probes;
  // The mesh shows the texture at four pixels a texel: every checkerboard square of 8 x 8 texels
  // at its centre. The bottom right quadrant is the tile the guest rewrites with one colour. The
  // mesh's last row lies over the strip, which is behind it.
  const int square = int(kSquareTexels) * 4;
  for (int sy = 0; sy < 8; ++sy) {
    for (int sx = 0; sx < 8; ++sx) {
      const int quadrant = (sy / 4) * 2 + sx / 4;
      const bool coloured = (sx ^ sy) % 2 == 0;
      const uint32_t texel = quadrant == 3 && rewritten_tile ? *rewritten_tile
                             : coloured                      ? kSceneQuadrantColours[quadrant]
                                                             : kSquareWhite;
      probes.push_back({quadrant == 3 ? "rewritten tile" : "mesh square",
                        int(kMeshRect.left) + sx * square + square / 2,
                        int(kMeshRect.top) + sy * square + square / 2, FromGuestTexel(texel),
                        quadrant == 3});
    }
  }
  const Rgb fan = FromArgb(kFanColour);
  const int cx = int(kFanCentre[0]), cy = int(kFanCentre[1]);
  for (const auto& [dx, dy] : {std::pair{0, 0}, {60, 0}, {-60, 0}, {30, 50}, {-30, -50}}) {
    probes.push_back({"fan", cx + dx, cy + dy, fan});
  }
  // The quads show the replacement image at two pixels a texel: its quadrants and its cross.
  for (const SceneRect& quad : kQuadRects) {
    const int left = int(quad.left), top = int(quad.top);
    for (int q = 0; q < 4; ++q) {
      probes.push_back({"replaced quad", left + 32 + 64 * (q % 2), top + 32 + 64 * (q / 2),
                        FromRgb(kReplacementQuadrantRgb[q])});
    }
    probes.push_back({"replaced quad's cross", left + 64, top + 64, FromRgb(kReplacementCrossRgb)});
  }
  const Rgb strip = FromArgb(kStripColour);
  probes.push_back({"strip", 700, 360, strip});
  probes.push_back({"strip below the mesh", 96, 380, strip});
  // Every cell of the grid at its centre: a view read from the wrong place shows another cell's
  // colour, or none.
  for (uint32_t cell = 0; cell < kGridCells; ++cell) {
    const SceneRect rect = GridCellRect(cell);
    probes.push_back({"grid cell " + std::to_string(cell), int(rect.left + rect.right) / 2,
                      int(rect.top + rect.bottom) / 2, FromGuestTexel(GridCellTexel(cell))});
  }
  // The first quad record covers the whole frame: drawn, it would hide the clear colour. The
  // grid's cells keep a gap between them.
  const SceneRect first_cell = GridCellRect(0);
  for (const auto& [x, y] : {std::pair{1200, 60},
                             {1200, 600},
                             {40, 40},
                             {int(first_cell.right) + 2, int(first_cell.top) + 12}}) {
    probes.push_back({"clear colour", x, y, ClearColourRgb()});
  }
  return probes;
}

Rgb FramePicture::At(int x, int y) const {
  const size_t at = (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
  return {samples[at], samples[at + 1], samples[at + 2]};
}

std::string Mismatches(const FramePicture& picture, const std::vector<Probe>& probes) {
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

}  // namespace tarnwell_standin
