// What the stand-in's frame shows at known places: the textured mesh in front of the strip, the
// fan, the three quads with the demo's replacement image and the grid of cells each showing a
// texture of its own, on the clear colour. The frame picture test judges the renderer's frame
// dumps with these probes, and the demo's screenshot check the game's window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell_standin {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
  auto operator<=>(const Rgb&) const = default;
};

Rgb FromGuestTexel(uint32_t texel);
Rgb FromRgb(uint32_t rgb);
Rgb FromArgb(uint32_t argb);
// Within the tolerance of the software renderer's rounding, channel by channel.
bool Near(const Rgb& a, const Rgb& b);
Rgb ClearColourRgb();

// A place of the 1280 x 720 frame and the colour it shows.
struct Probe {
  std::string what;
  int x, y;
  Rgb colour;
  // In the tile of the scene texture that the guest rewrites every few seconds.
  bool in_rewritten_tile = false;
};

// The probes of a frame whose bottom right tile of the scene texture the guest filled with
// `rewritten_tile`, or left as it was.
std::vector<Probe> FrameProbes(std::optional<uint32_t> rewritten_tile);

// A picture of 8-bit samples, `channels` of them a pixel (red, green, blue first), rows packed.
struct FramePicture {
  int width = 0, height = 0, channels = 3;
  std::vector<unsigned char> samples;

  Rgb At(int x, int y) const;
};

// The probes a picture gets wrong, one line each.
std::string Mismatches(const FramePicture& picture, const std::vector<Probe>& probes);

}  // namespace tarnwell_standin
