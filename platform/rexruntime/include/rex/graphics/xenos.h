// The Xenos GPU as the guest programs it: texture formats, endian modes and the texture fetch
// constant; and the "xenos" GPU plug-in stand-in, which presents one plain frame per guest swap.
#pragma once

#include <array>
#include <cstdint>

namespace rex::graphics {

// The RGBA colour of the frame shown for the n-th swap (from 1); it changes with every swap.
std::array<std::uint8_t, 4> XenosFrameColor(std::uint32_t swap_number);

namespace xenos {

// The texture formats, numbered as the fetch constant's 6-bit format field holds them.
enum class TextureFormat : std::uint32_t {
  k_1_REVERSE = 0,
  k_1 = 1,
  k_8 = 2,
  k_1_5_5_5 = 3,
  k_5_6_5 = 4,
  k_6_5_5 = 5,
  k_8_8_8_8 = 6,
  k_2_10_10_10 = 7,
  k_8_A = 8,
  k_8_B = 9,
  k_8_8 = 10,
  k_Cr_Y1_Cb_Y0_REP = 11,
  k_Y1_Cr_Y0_Cb_REP = 12,
  k_16_16_EDRAM = 13,
  k_8_8_8_8_A = 14,
  k_4_4_4_4 = 15,
  k_10_11_11 = 16,
  k_11_11_10 = 17,
  k_DXT1 = 18,
  k_DXT2_3 = 19,
  k_DXT4_5 = 20,
  k_16_16_16_16_EDRAM = 21,
  k_24_8 = 22,
  k_24_8_FLOAT = 23,
  k_16 = 24,
  k_16_16 = 25,
  k_16_16_16_16 = 26,
  k_16_EXPAND = 27,
  k_16_16_EXPAND = 28,
  k_16_16_16_16_EXPAND = 29,
  k_16_FLOAT = 30,
  k_16_16_FLOAT = 31,
  k_16_16_16_16_FLOAT = 32,
  k_32 = 33,
  k_32_32 = 34,
  k_32_32_32_32 = 35,
  k_32_FLOAT = 36,
  k_32_32_FLOAT = 37,
  k_32_32_32_32_FLOAT = 38,
  k_32_AS_8 = 39,
  k_32_AS_8_8 = 40,
  k_16_MPEG = 41,
  k_16_16_MPEG = 42,
  k_8_INTERLACED = 43,
  k_32_AS_8_INTERLACED = 44,
  k_32_AS_8_8_INTERLACED = 45,
  k_16_INTERLACED = 46,
  k_16_MPEG_INTERLACED = 47,
  k_16_16_MPEG_INTERLACED = 48,
  k_DXN = 49,
  k_8_8_8_8_AS_16_16_16_16 = 50,
  k_DXT1_AS_16_16_16_16 = 51,
  k_DXT2_3_AS_16_16_16_16 = 52,
  k_DXT4_5_AS_16_16_16_16 = 53,
  k_2_10_10_10_AS_16_16_16_16 = 54,
  k_10_11_11_AS_16_16_16_16 = 55,
  k_11_11_10_AS_16_16_16_16 = 56,
  k_32_32_32_FLOAT = 57,
  k_DXT3A = 58,
  k_DXT5A = 59,
  k_CTX1 = 60,
  k_DXT3A_AS_1_1_1_1 = 61,
  k_8_8_8_8_GAMMA_EDRAM = 62,
  k_2_10_10_10_FLOAT_EDRAM = 63,
};

// How the GPU swaps the bytes of memory it reads: none, the two bytes of each 16-bit unit, the
// four bytes of each 32-bit unit, or the two 16-bit halves of each 32-bit unit.
enum class Endian : std::uint32_t {
  kNone = 0,
  k8in16 = 1,
  k8in32 = 2,
  k16in32 = 3,
};

// The dimension field of a texture fetch constant.
enum class DataDimension : std::uint32_t {
  k1D = 0,
  k2DOrStacked = 1,
  k3D = 2,
  kCube = 3,
};

// The fetch constant type of a texture.
inline constexpr std::uint32_t kFetchConstantTypeTexture = 2;

// A texture fetch constant: six 32-bit words in host order. The accessors read the fields this
// runtime decodes; every other bit is kept as the guest wrote it.
struct xe_gpu_texture_fetch_t {
  std::uint32_t dword_0;
  std::uint32_t dword_1;
  std::uint32_t dword_2;
  std::uint32_t dword_3;
  std::uint32_t dword_4;
  std::uint32_t dword_5;

  // Word 0: bits 0-1 type, bits 22-30 pitch in units of 32 texels, bit 31 tiled.
  std::uint32_t type() const { return dword_0 & 0x3; }
  std::uint32_t pitch() const { return (dword_0 >> 22) & 0x1FF; }
  bool tiled() const { return (dword_0 >> 31) != 0; }
  // Word 1: bits 0-5 format, bits 6-7 endian mode, bit 10 stacked, bits 12-31 base page.
  std::uint32_t format() const { return dword_1 & 0x3F; }
  Endian endianness() const { return static_cast<Endian>((dword_1 >> 6) & 0x3); }
  bool stacked() const { return ((dword_1 >> 10) & 0x1) != 0; }
  std::uint32_t base_page() const { return dword_1 >> 12; }
  // Word 2 holds the size minus one, packed by dimension (see GetSubresourcesFromFetchConstant).
  // Word 4: bits 6-9 the highest mip level.
  std::uint32_t mip_max_level() const { return (dword_4 >> 6) & 0xF; }
  // Word 5: bits 9-10 dimension, bit 11 packed mips, bits 12-31 mip page.
  DataDimension dimension() const { return static_cast<DataDimension>((dword_5 >> 9) & 0x3); }
  bool packed_mips() const { return ((dword_5 >> 11) & 0x1) != 0; }
  std::uint32_t mip_page() const { return dword_5 >> 12; }
};
static_assert(sizeof(xe_gpu_texture_fetch_t) == 24);

}  // namespace xenos
}  // namespace rex::graphics
