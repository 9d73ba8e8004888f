// The demo scene's two textures, as its executable carries them: their texels in a known pattern
// and their bytes as the console keeps them (big-endian 8-8-8-8 words in 32 x 32-texel tiles).
// The guest module copies the bytes into guest memory; the build-time replacement writer hashes
// the quad texture's bytes to name its replacement image, and the tests know every texel.
#pragma once

#include <cstdint>
#include <vector>

#include "standin_d3d.h"

namespace tarnwell_standin {

// A texel as the guest writes it: the 8-8-8-8 word 0xAABBGGRR (red in the low byte, which the
// GPU's 32-bit swap puts first).
constexpr uint32_t GuestTexel(uint8_t red, uint8_t green, uint8_t blue) {
  return 0xFF000000u | uint32_t(blue) << 16 | uint32_t(green) << 8 | red;
}

// The scene texture, 64 x 64: four 32 x 32 quadrants (its tiles), each a checkerboard of 8 x 8
// squares of the quadrant's colour and white, the quadrant's colour in the top left square.
inline constexpr uint32_t kSceneTextureSide = 64;
inline constexpr uint32_t kSquareTexels = 8;
inline constexpr uint32_t kSceneQuadrantColours[4] = {
    GuestTexel(0xE0, 0x30, 0x30),  // top left
    GuestTexel(0x30, 0xC0, 0x40),  // top right
    GuestTexel(0x30, 0x50, 0xE0),  // bottom left
    GuestTexel(0xE0, 0xC0, 0x20),  // bottom right: the tile the guest rewrites
};
inline constexpr uint32_t kSquareWhite = GuestTexel(0xF0, 0xF0, 0xF0);
// Every few seconds the guest fills the bottom right tile with the next of these colours.
inline constexpr uint32_t kRewriteColours[2] = {GuestTexel(0xF0, 0x40, 0xF0),
                                                GuestTexel(0x40, 0xE0, 0xE0)};
// The byte offset of the bottom right tile in the tiled texture, and its size: one page.
inline constexpr uint32_t kRewrittenTileOffset = 3 * 0x1000;
inline constexpr uint32_t kTileBytes = 0x1000;

// The quad texture, 32 x 32: one tile of grey with a black border of 2 texels. The demo replaces
// it with an image of its own.
inline constexpr uint32_t kQuadTextureSide = 32;
inline constexpr uint32_t kQuadGrey = GuestTexel(0x80, 0x80, 0x80);
inline constexpr uint32_t kQuadBorder = GuestTexel(0, 0, 0);

// The grid cell's texture is all one texel, a colour no other cell has: the cell's number in
// eight levels of red, eight of green and five of blue, a step of 32 or more between any two.
static_assert(kGridCells <= 8 * 8 * 5, "every grid cell has a colour of its own");
constexpr uint32_t GridCellTexel(uint32_t cell) {
  return GuestTexel(uint8_t(8 + 32 * (cell % 8)), uint8_t(8 + 32 * (cell / 8 % 8)),
                    uint8_t(40 + 48 * (cell / 64)));
}

// Texel (x, y) of each texture, row by row.
std::vector<uint32_t> SceneTextureTexels();
std::vector<uint32_t> QuadTextureTexels();

// The bytes of a 32-bit texture of width x height texels (width a multiple of 32) as the console
// keeps them: big-endian words in tiles, the height rounded up to a whole tile.
std::vector<uint8_t> TiledTextureBytes(const std::vector<uint32_t>& texels, uint32_t width,
                                       uint32_t height);

// The demo's replacement image for the quad texture: 64 x 64 RGBA, four quadrants of these
// colours (top left, top right, bottom left, bottom right) around a white cross of 4 texels.
inline constexpr uint32_t kReplacementSide = 64;
inline constexpr uint32_t kReplacementQuadrantRgb[4] = {0x20A0F0, 0xF08020, 0x8040C0, 0x40C080};
inline constexpr uint32_t kReplacementCrossRgb = 0xFFFFFF;
std::vector<uint8_t> ReplacementRgba();

}  // namespace tarnwell_standin
