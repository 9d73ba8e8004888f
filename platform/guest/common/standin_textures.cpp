/*
 * Computes the demo's pixels from coordinates alone, so repeated calls give identical bytes. The
 * guest patterns are built as row-by-row words, which the tiling step then reorders into console
 * layout; the replacement image skips that step and stays linear RGBA.
 */
#include "standin_textures.h"

#include "rex/graphics/texture_util.h"

namespace tarnwell_standin {

std::vector<uint32_t> SceneTextureTexels() {
  std::vector<uint32_t> texels(kSceneTextureSide * kSceneTextureSide);
  for (uint32_t y = 0; y < kSceneTextureSide; ++y) {
    for (uint32_t x = 0; x < kSceneTextureSide; ++x) {
      const uint32_t quadrant = (y / 32) * 2 + x / 32;
      // The xor's low bit is the parity of the two square numbers: x = 8, y = 0 gives 1, white; x
      // = 8, y = 8 gives 0, coloured.
      const bool coloured = ((x / kSquareTexels) ^ (y / kSquareTexels)) % 2 == 0;
      texels[y * kSceneTextureSide + x] = coloured ? kSceneQuadrantColours[quadrant] : kSquareWhite;
    }
  }
  return texels;
}

std::vector<uint32_t> QuadTextureTexels() {
  std::vector<uint32_t> texels(kQuadTextureSide * kQuadTextureSide);
  for (uint32_t y = 0; y < kQuadTextureSide; ++y) {
    for (uint32_t x = 0; x < kQuadTextureSide; ++x) {
      const bool border = x < 2 || y < 2 || x >= kQuadTextureSide - 2 || y >= kQuadTextureSide - 2;
      texels[y * kQuadTextureSide + x] = border ? kQuadBorder : kQuadGrey;
    }
  }
  return texels;
}

std::vector<uint8_t> TiledTextureBytes(const std::vector<uint32_t>& texels, uint32_t width,
                                       uint32_t height) {
  const uint32_t tile = rex::graphics::texture_util::kTileBlocks;
  // Rounds up to whole tiles: with 32-row tiles, height 40 gives 64. Rows past the height stay
  // zero.
  const uint32_t rows = (height + tile - 1) / tile * tile;
  std::vector<uint8_t> bytes(uint64_t{width} * rows * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The 2 is the log2 of the four bytes per texel.
      const uint64_t offset = rex::graphics::texture_util::GetTiledOffset2D(x, y, width, 2);
      const uint32_t texel = texels[y * width + x];
      // Highest byte first, whatever the host's order: 0xFF40C030 is stored as FF 40 C0 30.
      for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(texel >> (24 - 8 * i));
    }
  }
  return bytes;
}

std::vector<uint8_t> ReplacementRgba() {
  std::vector<uint8_t> rgba(kReplacementSide * kReplacementSide * 4);
  const uint32_t half = kReplacementSide / 2;
  for (uint32_t y = 0; y < kReplacementSide; ++y) {
    for (uint32_t x = 0; x < kReplacementSide; ++x) {
      // With half at 32, the cross covers columns and rows 30 to 33.
      const bool cross = (x >= half - 2 && x < half + 2) || (y >= half - 2 && y < half + 2);
      const uint32_t rgb =
          cross ? kReplacementCrossRgb : kReplacementQuadrantRgb[(y / half) * 2 + x / half];
      uint8_t* texel = &rgba[(y * kReplacementSide + x) * 4];
      texel[0] = uint8_t(rgb >> 16);
      texel[1] = uint8_t(rgb >> 8);
      texel[2] = uint8_t(rgb);
      texel[3] = 0xFF;
    }
  }
  return rgba;
}

}  // namespace tarnwell_standin
