/*
 * Describes the texture formats by block size and bits per pixel, in a constant table whose index
 * is the format number. Small constexpr helpers build the entries, and a check at compile time
 * proves that each entry sits at its own number. Get can therefore answer with a bounds check and
 * one array access, without a search. Entries marked with 0 bits keep their place in the table but
 * are reported as absent.
 */
#include "rex/graphics/format_info.h"

#include <array>

namespace rex::graphics {
namespace {

using xenos::TextureFormat;

// One pixel per block, so the bits per pixel are also the bits per block.
constexpr FormatInfo Plain(TextureFormat format, uint32_t bits) { return {format, 1, 1, bits}; }
// Blocks of 4 by 4 pixels; the bits are still per pixel. At 4 bits a block takes 16 * 4 = 64 bits,
// or 8 bytes, and at 8 bits it takes 16 bytes.
constexpr FormatInfo Blocks(TextureFormat format, uint32_t bits) { return {format, 4, 4, bits}; }
// A format without a description; bits_per_pixel 0 marks it.
constexpr FormatInfo None(TextureFormat format) { return {format, 1, 1, 0}; }

// Indexed by format number.
constexpr std::array<FormatInfo, 64> kFormats = {{
    Plain(TextureFormat::k_1_REVERSE, 1),
    Plain(TextureFormat::k_1, 1),
    Plain(TextureFormat::k_8, 8),
    Plain(TextureFormat::k_1_5_5_5, 16),
    Plain(TextureFormat::k_5_6_5, 16),
    Plain(TextureFormat::k_6_5_5, 16),
    Plain(TextureFormat::k_8_8_8_8, 32),
    Plain(TextureFormat::k_2_10_10_10, 32),
    Plain(TextureFormat::k_8_A, 8),
    Plain(TextureFormat::k_8_B, 8),
    Plain(TextureFormat::k_8_8, 16),
    {TextureFormat::k_Cr_Y1_Cb_Y0_REP, 2, 1, 16},
    {TextureFormat::k_Y1_Cr_Y0_Cb_REP, 2, 1, 16},
    Plain(TextureFormat::k_16_16_EDRAM, 32),
    Plain(TextureFormat::k_8_8_8_8_A, 32),
    Plain(TextureFormat::k_4_4_4_4, 16),
    Plain(TextureFormat::k_10_11_11, 32),
    Plain(TextureFormat::k_11_11_10, 32),
    Blocks(TextureFormat::k_DXT1, 4),
    Blocks(TextureFormat::k_DXT2_3, 8),
    Blocks(TextureFormat::k_DXT4_5, 8),
    Plain(TextureFormat::k_16_16_16_16_EDRAM, 64),
    Plain(TextureFormat::k_24_8, 32),
    Plain(TextureFormat::k_24_8_FLOAT, 32),
    Plain(TextureFormat::k_16, 16),
    Plain(TextureFormat::k_16_16, 32),
    Plain(TextureFormat::k_16_16_16_16, 64),
    Plain(TextureFormat::k_16_EXPAND, 16),
    Plain(TextureFormat::k_16_16_EXPAND, 32),
    Plain(TextureFormat::k_16_16_16_16_EXPAND, 64),
    Plain(TextureFormat::k_16_FLOAT, 16),
    Plain(TextureFormat::k_16_16_FLOAT, 32),
    Plain(TextureFormat::k_16_16_16_16_FLOAT, 64),
    Plain(TextureFormat::k_32, 32),
    Plain(TextureFormat::k_32_32, 64),
    Plain(TextureFormat::k_32_32_32_32, 128),
    Plain(TextureFormat::k_32_FLOAT, 32),
    Plain(TextureFormat::k_32_32_FLOAT, 64),
    Plain(TextureFormat::k_32_32_32_32_FLOAT, 128),
    // Resolve-only views of 32-bit data.
    None(TextureFormat::k_32_AS_8),
    None(TextureFormat::k_32_AS_8_8),
    Plain(TextureFormat::k_16_MPEG, 16),
    Plain(TextureFormat::k_16_16_MPEG, 32),
    Plain(TextureFormat::k_8_INTERLACED, 8),
    None(TextureFormat::k_32_AS_8_INTERLACED),
    None(TextureFormat::k_32_AS_8_8_INTERLACED),
    Plain(TextureFormat::k_16_INTERLACED, 16),
    Plain(TextureFormat::k_16_MPEG_INTERLACED, 16),
    Plain(TextureFormat::k_16_16_MPEG_INTERLACED, 32),
    Blocks(TextureFormat::k_DXN, 8),
    Plain(TextureFormat::k_8_8_8_8_AS_16_16_16_16, 32),
    Blocks(TextureFormat::k_DXT1_AS_16_16_16_16, 4),
    Blocks(TextureFormat::k_DXT2_3_AS_16_16_16_16, 8),
    Blocks(TextureFormat::k_DXT4_5_AS_16_16_16_16, 8),
    Plain(TextureFormat::k_2_10_10_10_AS_16_16_16_16, 32),
    Plain(TextureFormat::k_10_11_11_AS_16_16_16_16, 32),
    Plain(TextureFormat::k_11_11_10_AS_16_16_16_16, 32),
    // Vertex fetches only; its 12-byte texels have no tiled layout.
    None(TextureFormat::k_32_32_32_FLOAT),
    Blocks(TextureFormat::k_DXT3A, 4),
    Blocks(TextureFormat::k_DXT5A, 4),
    Blocks(TextureFormat::k_CTX1, 4),
    Blocks(TextureFormat::k_DXT3A_AS_1_1_1_1, 4),
    Plain(TextureFormat::k_8_8_8_8_GAMMA_EDRAM, 32),
    Plain(TextureFormat::k_2_10_10_10_FLOAT_EDRAM, 32),
}};

// Catches a misplaced or missing row. If one were left out, the later rows would move down by one
// and the array would end in a zeroed entry, whose format 0 does not match index 63.
constexpr bool FormatsInOrder() {
  for (uint32_t i = 0; i < kFormats.size(); ++i) {
    if (static_cast<uint32_t>(kFormats[i].format) != i) return false;
  }
  return true;
}
static_assert(FormatsInOrder(), "the format table is indexed by format number");

}  // namespace

const FormatInfo* FormatInfo::Get(uint32_t format) {
  // The range is tested first, so a number of 64 or more never reaches the table. Callers get null
  // both for such numbers and for formats without a description, and must check for it.
  if (format >= kFormats.size() || kFormats[format].bits_per_pixel == 0) return nullptr;
  // Points into the constant table, so it stays valid for the whole run and is not the caller's to
  // free.
  return &kFormats[format];
}

}  // namespace rex::graphics
