// The shape of each Xenos texture format in memory: its block size and bits per texel.
#pragma once

#include <cstdint>

#include "rex/graphics/xenos.h"

namespace rex::graphics {

struct FormatInfo {
  xenos::TextureFormat format;
  // Texels across and down one block: 4 x 4 for the block-compressed formats, 2 x 1 for the
  // packed 4:2:2 video formats, else 1 x 1.
  uint32_t block_width;
  uint32_t block_height;
  // Bits per texel; a block holds block_width * block_height * bits_per_pixel bits.
  uint32_t bits_per_pixel;

  uint32_t bits_per_block() const { return block_width * block_height * bits_per_pixel; }
  // Bytes per block; 0 for the 1-bit formats, whose blocks are smaller than a byte.
  uint32_t bytes_per_block() const { return bits_per_block() / 8; }

  // The description of a format number (the fetch constant's 6-bit field), or null for numbers
  // above 63 and for the formats without a texel layout of their own: 32-bit data viewed as
  // 8-bit units (39, 40, 44, 45) and the 96-bit vertex format (57).
  static const FormatInfo* Get(uint32_t format);
  static const FormatInfo* Get(xenos::TextureFormat format) {
    return Get(static_cast<uint32_t>(format));
  }
};

}  // namespace rex::graphics
