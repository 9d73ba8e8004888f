// The image arithmetic of texture replacement: compositing an overlay over the game's texture,
// and the mip chain of a replacement image.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "native_texrep.h"

namespace tw::native::texrep {
namespace {

// Where one output column (or row) samples the guest image: its two neighbours and the weight
// of the second.
struct Sample {
  // Both neighbours are texel indices below the input size, not byte offsets; CompositeOverlay
  // scales them by the row pitch or by 4.
  std::uint32_t first;
  std::uint32_t second;
  float weight;
};

// Output i of n samples input position ((i + 0.5) * size) / n - 0.5, clamped to the edges.
std::vector<Sample> Samples(std::uint32_t size, std::uint32_t n) {
  std::vector<Sample> samples(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // With size 2 and n 4 the positions are -0.25, 0.25, 0.75 and 1.25. The first clamps to texel
    // 0 with weight 0, the middle two mix texels 0 and 1 by 0.25 and 0.75, and the last has texel
    // 1 as both neighbours, so its weight has no effect.
    const float at =
        ((static_cast<float>(i) + 0.5f) * static_cast<float>(size)) / static_cast<float>(n) - 0.5f;
    const float below = std::floor(at);
    // The sign is tested before the cast because converting a negative float to an unsigned
    // integer is undefined. size must not be 0, or size - 1 would wrap; CompositeOverlay returns
    // early for that.
    const std::uint32_t first =
        below < 0.0f ? 0 : std::min(static_cast<std::uint32_t>(below), size - 1);
    samples[i] = {first, std::min(first + 1, size - 1),
                  std::clamp(at - static_cast<float>(first), 0.0f, 1.0f)};
  }
  return samples;
}

// Mixes along x in both rows, then along y between them. Values 10 and 20 above 30 and 50, with fx
// 0.25 and fy 0.5, give 12.5 and 35, then 23.75; the added 0.5 makes the truncating cast round
// that to 24.
std::uint8_t Blend(const std::uint8_t* p00, const std::uint8_t* p10, const std::uint8_t* p01,
                   const std::uint8_t* p11, float fx, float fy, int channel) {
  const float top = p00[channel] * (1.0f - fx) + p10[channel] * fx;
  const float bottom = p01[channel] * (1.0f - fx) + p11[channel] * fx;
  const float value = top * (1.0f - fy) + bottom * fy + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
}

}  // namespace

void CompositeOverlay(const std::uint8_t* guest, std::uint32_t guest_width,
                      std::uint32_t guest_height, std::uint8_t* overlay,
                      std::uint32_t overlay_width, std::uint32_t overlay_height) {
  if (guest_width == 0 || guest_height == 0 || overlay_width == 0 || overlay_height == 0) return;
  // Column and row positions do not depend on each other, so each axis is computed once: a 1024 x
  // 512 overlay needs 1536 samples instead of one pair per texel.
  const std::vector<Sample> columns = Samples(guest_width, overlay_width);
  const std::vector<Sample> rows = Samples(guest_height, overlay_height);
  const std::size_t guest_pitch = std::size_t{guest_width} * 4;
  for (std::uint32_t i = 0; i < overlay_height; ++i) {
    const Sample& row = rows[i];
    const std::uint8_t* top = guest + row.first * guest_pitch;
    const std::uint8_t* bottom = guest + row.second * guest_pitch;
    std::uint8_t* texel = overlay + std::size_t{i} * overlay_width * 4;
    for (std::uint32_t j = 0; j < overlay_width; ++j, texel += 4) {
      // The overlay's own alpha picks the case and is read before the texel is overwritten.
      if (texel[3] >= 2) continue;
      if (texel[3] == 1) {
        std::memset(texel, 0, 4);
        continue;
      }
      const Sample& column = columns[j];
      const std::size_t x0 = std::size_t{column.first} * 4;
      const std::size_t x1 = std::size_t{column.second} * 4;
      for (int c = 0; c < 4; ++c) {
        // Alpha is taken from the guest along with the colours, and the result is not put through
        // the alpha rule again.
        texel[c] =
            Blend(top + x0, top + x1, bottom + x0, bottom + x1, column.weight, row.weight, c);
      }
    }
  }
}

// Needs width and height to match level 0. A 5 x 3 image gets levels of 2 x 1 and 1 x 1; a 1 x 1
// image gets none.
void BuildMipChain(Replacement& image) {
  const std::uint32_t width = image.width;
  const std::uint32_t height = image.height;
  // Without a level 0 the loop would start at 0 and level - 1 would wrap.
  if (image.levels.empty()) return;
  const auto side = [](std::uint32_t size, std::size_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the test; the result never falls
    // below 1.
    return std::max<std::uint32_t>(1, level < 32 ? size >> level : 0);
  };
  // Goes on while the previous level still has a side of at least 2, so a long, thin image keeps
  // halving its longer side.
  for (std::size_t level = image.levels.size();
       side(width, level - 1) >= 2 || side(height, level - 1) >= 2; ++level) {
    const std::uint32_t source_width = side(width, level - 1);
    const std::uint32_t source_height = side(height, level - 1);
    const std::uint32_t level_width = side(width, level);
    const std::uint32_t level_height = side(height, level);
    const std::vector<std::uint8_t>& source = image.levels[level - 1];
    std::vector<std::uint8_t> texels(std::size_t{level_width} * level_height * 4);
    for (std::uint32_t y = 0; y < level_height; ++y) {
      // The clamp matters once a side is down to 1: both rows are then the same one, and the box
      // averages two texels counted twice.
      const std::uint8_t* row0 =
          source.data() + std::size_t{std::min(2 * y, source_height - 1)} * source_width * 4;
      const std::uint8_t* row1 =
          source.data() + std::size_t{std::min(2 * y + 1, source_height - 1)} * source_width * 4;
      std::uint8_t* out = texels.data() + std::size_t{y} * level_width * 4;
      for (std::uint32_t x = 0; x < level_width; ++x, out += 4) {
        const std::size_t x0 = std::size_t{std::min(2 * x, source_width - 1)} * 4;
        const std::size_t x1 = std::size_t{std::min(2 * x + 1, source_width - 1)} * 4;
        for (int c = 0; c < 4; ++c) {
          // Adding 2 rounds to nearest: 1, 2, 2 and 2 sum to 7 and give 2. Four times 255 gives
          // 1022 >> 2, which is 255, so the byte cannot overflow.
          out[c] = static_cast<std::uint8_t>(
              (row0[x0 + c] + row0[x1 + c] + row1[x0 + c] + row1[x1 + c] + 2) >> 2);
        }
      }
    }
    // May reallocate levels and so invalidate the source reference; it has to come after the last
    // read of source.
    image.levels.push_back(std::move(texels));
  }
}

}  // namespace tw::native::texrep
