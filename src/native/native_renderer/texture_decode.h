// CPU decoding of a linear texture level to RGBA8 texels: raw 32-bit texels, one 8-bit channel,
// and the BC1, BC2, BC3 and BC4 blocks. Texture replacement composites its overlays over the
// game's texture decoded this way. Colours are widened from 5 and 6 bits by multiplying and
// dividing (rounded down), not by replicating bits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tw::native {

enum TextureDecoder : std::uint32_t {
  kDecodeRaw32 = 0,  // 4-byte texels, already R, G, B, A
  kDecode8 = 1,      // one 8-bit channel, shown as grey
  kDecodeBc1 = 2,
  kDecodeBc2 = 3,
  kDecodeBc3 = 4,
  kDecodeBc4 = 5,  // one channel in BC3 alpha blocks, shown as grey
};

using Rgba8 = std::array<std::uint8_t, 4>;

// Decodes a width x height image whose rows (of texels, or of 4 x 4 blocks) lie source_pitch
// bytes apart into out: width x height x 4 bytes, row by row, R, G, B, A. False for an
// unknown decoder (out then holds width x height x 4 zero bytes), and, with out empty, when the
// image's last source row would end past source_size bytes or the image has more than
// 16384 x 16384 texels.
bool DecodeLinearToRgba8(std::uint32_t decoder, const std::uint8_t* source,
                         std::uint64_t source_size, std::uint64_t source_pitch, std::uint32_t width,
                         std::uint32_t height, std::vector<std::uint8_t>& out);

// The 16 texels of a BC1 colour block (8 bytes), row by row. Without three-colour mode (the
// colour half of BC2 and BC3 blocks) every block has four opaque colours.
void DecodeBc1ColorBlock(const std::uint8_t* block, std::array<Rgba8, 16>& out,
                         bool three_colour_allowed);

// The 16 values of a BC3 alpha block (8 bytes; a BC4 block has the same layout), row by row.
void DecodeBcAlphaBlock(const std::uint8_t* block, std::array<std::uint8_t, 16>& out);

}  // namespace tw::native
