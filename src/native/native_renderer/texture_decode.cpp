#include "texture_decode.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "rex/cpu_features.h"
#include "rex/memory/byte_order.h"

namespace tw::native {
namespace {

// A texel as four bytes R, G, B, A in memory, held in one little-endian word (R in the low
// byte), so that a block's texels are stored four at a time.
using Texel = std::uint32_t;
constexpr Texel kOpaque = 0xFF000000u;

constexpr std::uint32_t kBlockTexels = 4;
// Larger images are refused rather than allocated: 16384 x 16384, the largest 2D texture of
// Direct3D 12 (guest textures are at most 8192 x 8192).
constexpr std::uint64_t kMaxDecodeTexels = std::uint64_t{16384} * 16384;

std::uint32_t Load16(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}

std::uint32_t Load32(const std::uint8_t* p) { return Load16(p) | Load16(p + 2) << 16; }

// Bytes 2 to 7 of an alpha block: sixteen 3-bit indices, the first in the lowest bits.
std::uint64_t Load48(const std::uint8_t* p) {
  return std::uint64_t{Load16(p)} | std::uint64_t{Load32(p + 2)} << 16;
}

constexpr Texel Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

constexpr Texel Grey(std::uint32_t v) { return v * 0x010101u | kOpaque; }

// value * 255 / max, rounded down: how 5- and 6-bit channels widen to 8 bits.
template <std::uint32_t kMax>
constexpr std::array<std::uint8_t, kMax + 1> WidenTable() {
  std::array<std::uint8_t, kMax + 1> table{};
  for (std::uint32_t v = 0; v <= kMax; ++v) table[v] = static_cast<std::uint8_t>(v * 255 / kMax);
  return table;
}
constexpr std::array<std::uint8_t, 32> kWiden5 = WidenTable<31>();
constexpr std::array<std::uint8_t, 64> kWiden6 = WidenTable<63>();

struct Rgb {
  std::uint32_t r, g, b;
};

Rgb Widen565(std::uint32_t colour) {
  return {kWiden5[colour >> 11], kWiden6[(colour >> 5) & 63], kWiden5[colour & 31]};
}

// All ones when the condition holds, else 0: the block modes are chosen without a branch, since
// which mode a block uses follows no pattern.
constexpr std::uint32_t MaskIf(bool condition) {
  return 0u - static_cast<std::uint32_t>(condition);
}

// The four colours a BC1 colour block's indices choose from.
void Bc1Palette(const std::uint8_t* block, bool three_colour_allowed, Texel palette[4]) {
  const std::uint32_t c0 = Load16(block);
  const std::uint32_t c1 = Load16(block + 2);
  const Rgb a = Widen565(c0);
  const Rgb b = Widen565(c1);
  palette[0] = Pack(a.r, a.g, a.b, 255);
  palette[1] = Pack(b.r, b.g, b.b, 255);
  const Texel two_thirds = Pack((2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255);
  const Texel one_third = Pack((a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255);
  const Texel half = Pack((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255);
  const std::uint32_t three = MaskIf(three_colour_allowed && c0 <= c1);
  palette[2] = (half & three) | (two_thirds & ~three);
  palette[3] = one_third & ~three;
}

// The eight values a BC3 alpha block's indices choose from: six steps between a0 and a1 when
// a0 > a1, else four, then 0 and 255; each shifted left by the given amount.
void AlphaPalette(const std::uint8_t* block, std::uint32_t shift, std::uint32_t values[8]) {
  const std::uint32_t a0 = block[0];
  const std::uint32_t a1 = block[1];
  const std::uint32_t sevenths = MaskIf(a0 > a1);
  const auto pick = [sevenths](std::uint32_t seventh, std::uint32_t fifth) {
    return (seventh & sevenths) | (fifth & ~sevenths);
  };
  values[0] = a0 << shift;
  values[1] = a1 << shift;
  values[2] = pick((6 * a0 + a1) / 7, (4 * a0 + a1) / 5) << shift;
  values[3] = pick((5 * a0 + 2 * a1) / 7, (3 * a0 + 2 * a1) / 5) << shift;
  values[4] = pick((4 * a0 + 3 * a1) / 7, (2 * a0 + 3 * a1) / 5) << shift;
  values[5] = pick((3 * a0 + 4 * a1) / 7, (a0 + 4 * a1) / 5) << shift;
  values[6] = pick((2 * a0 + 5 * a1) / 7, 0) << shift;
  values[7] = pick((a0 + 6 * a1) / 7, 255) << shift;
}

void DecodeBc1Texels(const std::uint8_t* block, bool three_colour_allowed, Texel out[16]) {
  Texel palette[4];
  Bc1Palette(block, three_colour_allowed, palette);
  const std::uint32_t indices = Load32(block + 4);
  for (std::uint32_t i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
}

void DecodeAlphaValues(const std::uint8_t* block, std::uint32_t out[16]) {
  std::uint32_t values[8];
  AlphaPalette(block, 0, values);
  const std::uint64_t indices = Load48(block + 2);
  for (std::uint32_t i = 0; i < 16; ++i) out[i] = values[(indices >> (3 * i)) & 7];
}

// The colours of a BC2 or BC3 block's colour half (always four opaque colours), alpha cleared.
void ColourPaletteWithoutAlpha(const std::uint8_t* colour_block, Texel palette[4]) {
  Bc1Palette(colour_block, false, palette);
  for (std::uint32_t j = 0; j < 4; ++j) palette[j] &= 0x00FFFFFFu;
}

// Shuffle masks that put palette entries where a row of four texels wants them (a mask byte
// of 0x80 gives 0). Colours: by a row's byte of 2-bit indices, the 4 bytes of each texel's
// colour. Alpha: by two texels' 3-bit indices, each value into a texel's alpha byte. Grey: the
// same into a texel's red, green and blue bytes.
struct ShuffleTables {
  std::uint8_t colour_row[256][16];
  std::uint64_t alpha_pair[64];
  std::uint64_t grey_pair[64];
  // By two texels' 4-bit alpha (a byte of a BC2 block): their alpha bytes, value * 17.
  std::uint64_t nibble_pair[256];
};

constexpr std::uint64_t PairOfTexels(std::uint64_t first, std::uint64_t second) {
  return first | second << 32;
}

constexpr ShuffleTables MakeShuffleTables() {
  ShuffleTables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    for (std::uint32_t j = 0; j < 4; ++j) {
      const std::uint32_t index = (b >> (2 * j)) & 3;
      for (std::uint32_t c = 0; c < 4; ++c) {
        t.colour_row[b][4 * j + c] = static_cast<std::uint8_t>(4 * index + c);
      }
    }
    t.nibble_pair[b] =
        PairOfTexels(std::uint64_t{(b & 15) * 17u} << 24, std::uint64_t{(b >> 4) * 17u} << 24);
  }
  for (std::uint32_t bits = 0; bits < 64; ++bits) {
    const std::uint64_t i0 = bits & 7;
    const std::uint64_t i1 = bits >> 3;
    t.alpha_pair[bits] = PairOfTexels(0x808080 | i0 << 24, 0x808080 | i1 << 24);
    t.grey_pair[bits] = PairOfTexels(0x80000000 | i0 * 0x010101, 0x80000000 | i1 * 0x010101);
  }
  return t;
}

constexpr ShuffleTables kShuffle = MakeShuffleTables();

// Each block decoder turns one block into its 16 texels, row by row (Decode), and stores a whole
// block's four rows of texels with byte shuffles (StoreRows, on processors with SSSE3).
#define TW_SSSE3 __attribute__((target("ssse3")))

// The 8 values of an alpha block's palette, one per byte in the low half, as AlphaPalette
// computes them: the divisions by 7 and 5 are multiplications that are exact for every sum two
// 8-bit values can give.
TW_SSSE3 inline __m128i AlphaPaletteBytes(const std::uint8_t* block) {
  const __m128i a0 = _mm_set1_epi16(block[0]);
  const __m128i a1 = _mm_set1_epi16(block[1]);
  const __m128i sevenths =
      _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a0, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                                    _mm_mullo_epi16(a1, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
                      _mm_set1_epi16(9363));
  const __m128i fifths = _mm_add_epi16(
      _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a0, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                    _mm_mullo_epi16(a1, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
                      _mm_set1_epi16(13108)),
      _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
  const __m128i use_sevenths = _mm_set1_epi16(block[0] > block[1] ? -1 : 0);
  const __m128i values =
      _mm_or_si128(_mm_and_si128(use_sevenths, sevenths), _mm_andnot_si128(use_sevenths, fifths));
  return _mm_packus_epi16(values, values);
}

TW_SSSE3 inline __m128i ColourRow(__m128i palette, std::uint32_t indices, std::uint32_t row) {
  const __m128i mask = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(kShuffle.colour_row[(indices >> (8 * row)) & 0xFF]));
  return _mm_shuffle_epi8(palette, mask);
}

TW_SSSE3 inline __m128i AlphaRow(__m128i palette, std::uint64_t indices, std::uint32_t row,
                                 const std::uint64_t (&pairs)[64]) {
  const std::uint32_t bits = static_cast<std::uint32_t>(indices >> (12 * row));
  const __m128i mask = _mm_set_epi64x(static_cast<long long>(pairs[(bits >> 6) & 63]),
                                      static_cast<long long>(pairs[bits & 63]));
  return _mm_shuffle_epi8(palette, mask);
}

// One row of four texels; streaming stores skip the caches and need out aligned to 16 bytes.
template <bool kStream>
TW_SSSE3 inline void StoreRow(std::uint8_t* out, __m128i row) {
  if constexpr (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), row);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), row);
  }
}

constexpr short Lanes16(std::uint32_t value) { return static_cast<short>(value); }

// Colours 2 and 3 of one channel of colour blocks whose colour 0 lies in the even 16-bit lanes
// and colour 1 in the odd ones: (2 c0 + c1) / 3 and (c0 + 2 c1) / 3 in four-colour blocks, else
// the half of the two and 0 (kept clears the odd lanes there). The division by 3 is a
// multiplication that is exact for every sum of three 8-bit values.
TW_SSSE3 inline __m128i Between(__m128i channel, __m128i four_colours, __m128i kept) {
  const __m128i other = _mm_shuffle_epi8(
      channel, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  const __m128i thirds =
      _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(channel, channel), other), _mm_set1_epi16(21846));
  const __m128i halves = _mm_srli_epi16(_mm_add_epi16(channel, other), 1);
  return _mm_and_si128(
      _mm_or_si128(_mm_and_si128(four_colours, thirds), _mm_andnot_si128(four_colours, halves)),
      kept);
}

// The colour palettes of four colour blocks, as Bc1Palette computes them, one block's four
// colours per vector, with the given alpha on every colour but the transparent black one.
// ends holds each block's first word (c0 | c1 << 16). The channels widen by multiplications that
// are exact for every 5- and 6-bit value.
TW_SSSE3 inline void ColourPalettes4(__m128i ends, bool three_colour_allowed, std::uint32_t alpha,
                                     __m128i palettes[4]) {
  const __m128i widen5 = _mm_set1_epi16(Lanes16(33693));  // (v << 4) * 33693 >> 16 = v * 255 / 31
  const __m128i widen6 = _mm_set1_epi16(Lanes16(8290));   // (v << 5) * 8290 >> 16 = v * 255 / 63
  const __m128i five_bits = _mm_set1_epi16(0x1F0);
  // Colour 0 of each block in the even 16-bit lanes, colour 1 in the odd ones.
  const __m128i red = _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi16(ends, 7), five_bits), widen5);
  const __m128i green = _mm_mulhi_epu16(_mm_and_si128(ends, _mm_set1_epi16(0x7E0)), widen6);
  const __m128i blue = _mm_mulhi_epu16(_mm_and_si128(_mm_slli_epi16(ends, 4), five_bits), widen5);
  const __m128i four_colours =
      three_colour_allowed
          ? _mm_cmpgt_epi32(_mm_and_si128(ends, _mm_set1_epi32(0xFFFF)), _mm_srli_epi32(ends, 16))
          : _mm_set1_epi32(-1);
  // Clears colour 3 of three-colour blocks: transparent black.
  const __m128i kept = _mm_or_si128(four_colours, _mm_set1_epi32(0xFFFF));
  const __m128i alpha_high = _mm_set1_epi16(Lanes16(alpha << 8));
  const __m128i ends_rg = _mm_or_si128(red, _mm_slli_epi16(green, 8));
  const __m128i ends_ba = _mm_or_si128(blue, alpha_high);
  const __m128i mid_rg = _mm_or_si128(Between(red, four_colours, kept),
                                      _mm_slli_epi16(Between(green, four_colours, kept), 8));
  const __m128i mid_ba =
      _mm_or_si128(Between(blue, four_colours, kept), _mm_and_si128(alpha_high, kept));
  const __m128i ends_01 = _mm_unpacklo_epi16(ends_rg, ends_ba);
  const __m128i ends_23 = _mm_unpackhi_epi16(ends_rg, ends_ba);
  const __m128i mid_01 = _mm_unpacklo_epi16(mid_rg, mid_ba);
  const __m128i mid_23 = _mm_unpackhi_epi16(mid_rg, mid_ba);
  palettes[0] = _mm_unpacklo_epi64(ends_01, mid_01);
  palettes[1] = _mm_unpackhi_epi64(ends_01, mid_01);
  palettes[2] = _mm_unpacklo_epi64(ends_23, mid_23);
  palettes[3] = _mm_unpackhi_epi64(ends_23, mid_23);
}

TW_SSSE3 inline __m128i Load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The first words of the colour halves of four blocks: the first word of each 8-byte block, the
// third of each 16-byte block.
template <std::uint32_t kBytes>
TW_SSSE3 inline __m128i ColourEnds4(const std::uint8_t* blocks) {
  if constexpr (kBytes == 8) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(Load128(blocks)),
                                           _mm_castsi128_ps(Load128(blocks + 16)),
                                           _MM_SHUFFLE(2, 0, 2, 0)));
  } else {
    return _mm_unpacklo_epi64(_mm_unpackhi_epi32(Load128(blocks), Load128(blocks + 16)),
                              _mm_unpackhi_epi32(Load128(blocks + 32), Load128(blocks + 48)));
  }
}

// Blocks with a BC1 colour half (at kColour) store their rows from its palette.
struct Bc1Block {
  static constexpr std::uint32_t kBytes = 8;
  static constexpr std::uint32_t kColour = 0;
  static constexpr bool kThreeColour = true;
  static constexpr std::uint32_t kAlpha = 255;
  static void Decode(const std::uint8_t* block, Texel out[16]) {
    DecodeBc1Texels(block, true, out);
  }
  template <bool kStream>
  TW_SSSE3 static void StoreRows(const std::uint8_t* block, __m128i palette, std::uint8_t* out,
                                 std::size_t pitch) {
    const std::uint32_t indices = Load32(block + 4);
    for (std::uint32_t r = 0; r < kBlockTexels; ++r) {
      StoreRow<kStream>(out + r * pitch, ColourRow(palette, indices, r));
    }
  }
};

struct Bc2Block {
  static constexpr std::uint32_t kBytes = 16;
  static constexpr std::uint32_t kColour = 8;
  static constexpr bool kThreeColour = false;
  static constexpr std::uint32_t kAlpha = 0;
  static void Decode(const std::uint8_t* block, Texel out[16]) {
    Texel colours[4];
    ColourPaletteWithoutAlpha(block + 8, colours);
    const std::uint32_t indices = Load32(block + 12);
    const std::uint64_t alpha = std::uint64_t{Load32(block)} | std::uint64_t{Load32(block + 4)}
                                                                   << 32;
    for (std::uint32_t i = 0; i < 16; ++i) {
      out[i] = colours[(indices >> (2 * i)) & 3] | static_cast<Texel>((alpha >> (4 * i)) & 15) * 17
                                                       << 24;
    }
  }
  template <bool kStream>
  TW_SSSE3 static void StoreRows(const std::uint8_t* block, __m128i palette, std::uint8_t* out,
                                 std::size_t pitch) {
    const std::uint32_t indices = Load32(block + 12);
    for (std::uint32_t r = 0; r < kBlockTexels; ++r) {
      const __m128i alpha =
          _mm_set_epi64x(static_cast<long long>(kShuffle.nibble_pair[block[2 * r + 1]]),
                         static_cast<long long>(kShuffle.nibble_pair[block[2 * r]]));
      StoreRow<kStream>(out + r * pitch, _mm_or_si128(ColourRow(palette, indices, r), alpha));
    }
  }
};

struct Bc3Block {
  static constexpr std::uint32_t kBytes = 16;
  static constexpr std::uint32_t kColour = 8;
  static constexpr bool kThreeColour = false;
  static constexpr std::uint32_t kAlpha = 0;
  static void Decode(const std::uint8_t* block, Texel out[16]) {
    Texel colours[4];
    ColourPaletteWithoutAlpha(block + 8, colours);
    std::uint32_t alphas[8];
    AlphaPalette(block, 24, alphas);
    const std::uint32_t colour_indices = Load32(block + 12);
    const std::uint64_t alpha_indices = Load48(block + 2);
    for (std::uint32_t i = 0; i < 16; ++i) {
      out[i] = colours[(colour_indices >> (2 * i)) & 3] | alphas[(alpha_indices >> (3 * i)) & 7];
    }
  }
  template <bool kStream>
  TW_SSSE3 static void StoreRows(const std::uint8_t* block, __m128i palette, std::uint8_t* out,
                                 std::size_t pitch) {
    const __m128i alphas = AlphaPaletteBytes(block);
    const std::uint32_t colour_indices = Load32(block + 12);
    const std::uint64_t alpha_indices = Load48(block + 2);
    for (std::uint32_t r = 0; r < kBlockTexels; ++r) {
      StoreRow<kStream>(out + r * pitch,
                        _mm_or_si128(ColourRow(palette, colour_indices, r),
                                     AlphaRow(alphas, alpha_indices, r, kShuffle.alpha_pair)));
    }
  }
};

struct Bc4Block {
  static constexpr std::uint32_t kBytes = 8;
  static void Decode(const std::uint8_t* block, Texel out[16]) {
    std::uint32_t greys[8];
    AlphaPalette(block, 0, greys);
    for (std::uint32_t& grey : greys) grey = Grey(grey);
    const std::uint64_t indices = Load48(block + 2);
    for (std::uint32_t i = 0; i < 16; ++i) out[i] = greys[(indices >> (3 * i)) & 7];
  }
  template <bool kStream>
  TW_SSSE3 static void StoreRows(const std::uint8_t* block, std::uint8_t* out, std::size_t pitch) {
    const __m128i greys = AlphaPaletteBytes(block);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    const std::uint64_t indices = Load48(block + 2);
    for (std::uint32_t r = 0; r < kBlockTexels; ++r) {
      StoreRow<kStream>(out + r * pitch,
                        _mm_or_si128(AlphaRow(greys, indices, r, kShuffle.grey_pair), opaque));
    }
  }
};

template <typename Block>
concept HasColourHalf = requires {
  Block::kColour;
};

// A run of whole blocks along one row of blocks; the colour palettes four blocks at a time.
template <typename Block, bool kStream>
TW_SSSE3 void StoreWholeBlocksSsse3(const std::uint8_t* block, std::uint32_t count,
                                    std::uint8_t* out, std::size_t pitch) {
  constexpr std::size_t kBlockOut = kBlockTexels * 4;
  if constexpr (HasColourHalf<Block>) {
    __m128i palettes[4];
    for (; count >= 4; count -= 4, block += 4 * Block::kBytes, out += 4 * kBlockOut) {
      ColourPalettes4(ColourEnds4<Block::kBytes>(block), Block::kThreeColour, Block::kAlpha,
                      palettes);
      for (std::uint32_t i = 0; i < 4; ++i) {
        Block::template StoreRows<kStream>(block + i * Block::kBytes, palettes[i],
                                           out + i * kBlockOut, pitch);
      }
    }
    // The last few one at a time; blocks that carry their own alpha clear the colours' alpha.
    Texel colours[4];
    for (; count != 0; --count, block += Block::kBytes, out += kBlockOut) {
      Bc1Palette(block + Block::kColour, Block::kThreeColour, colours);
      for (Texel& colour : colours) {
        colour = (colour & 0x00FFFFFFu) | (colour & (Block::kAlpha << 24));
      }
      Block::template StoreRows<kStream>(
          block, _mm_loadu_si128(reinterpret_cast<__m128i*>(colours)), out, pitch);
    }
  } else {
    for (; count != 0; --count, block += Block::kBytes, out += kBlockOut) {
      Block::template StoreRows<kStream>(block, out, pitch);
    }
  }
  if constexpr (kStream) _mm_sfence();
}

template <typename Block>
void StoreWholeBlocks(const std::uint8_t* block, std::uint32_t count, std::uint8_t* out,
                      std::size_t pitch) {
  Texel texels[16];
  for (; count != 0; --count, block += Block::kBytes, out += kBlockTexels * 4) {
    Block::Decode(block, texels);
    for (std::uint32_t r = 0; r < kBlockTexels; ++r) {
      std::memcpy(out + r * pitch, texels + r * kBlockTexels, kBlockTexels * 4);
    }
  }
}

#undef TW_SSSE3

// Decodes every block; blocks that reach past the right or bottom edge are clipped.
template <typename Block>
void DecodeBlocks(const std::uint8_t* source, std::uint64_t pitch, std::uint32_t width,
                  std::uint32_t height, std::uint8_t* out) {
  const std::uint32_t columns = (width + 3) / kBlockTexels;
  const std::uint32_t rows = (height + 3) / kBlockTexels;
  const std::uint32_t whole_columns = width / kBlockTexels;
  const std::size_t out_pitch = std::size_t{width} * 4;
  const bool ssse3 = rex::cpu::HasSsse3();
  // Whole blocks store rows of 16 bytes: aligned when the output and its pitch are.
  const bool stream = std::uint64_t{height} * out_pitch >= rex::memory::kStreamingBytes &&
                      reinterpret_cast<std::uintptr_t>(out) % 16 == 0 && out_pitch % 16 == 0;
  Texel texels[16];
  for (std::uint32_t k = 0; k < rows; ++k) {
    const std::uint8_t* block = source + k * pitch;
    std::uint8_t* out_block = out + std::size_t{k} * kBlockTexels * out_pitch;
    const std::uint32_t visible_rows = std::min(kBlockTexels, height - k * kBlockTexels);
    std::uint32_t l = 0;
    if (visible_rows == kBlockTexels) {
      if (ssse3 && stream) {
        StoreWholeBlocksSsse3<Block, true>(block, whole_columns, out_block, out_pitch);
      } else if (ssse3) {
        StoreWholeBlocksSsse3<Block, false>(block, whole_columns, out_block, out_pitch);
      } else {
        StoreWholeBlocks<Block>(block, whole_columns, out_block, out_pitch);
      }
      l = whole_columns;
      block += std::size_t{whole_columns} * Block::kBytes;
      out_block += std::size_t{whole_columns} * kBlockTexels * 4;
    }
    for (; l < columns; ++l, block += Block::kBytes, out_block += kBlockTexels * 4) {
      Block::Decode(block, texels);
      const std::uint32_t visible_columns = std::min(kBlockTexels, width - l * kBlockTexels);
      for (std::uint32_t r = 0; r < visible_rows; ++r) {
        std::memcpy(out_block + r * out_pitch, texels + r * kBlockTexels, visible_columns * 4);
      }
    }
  }
}

void DecodeRaw32(const std::uint8_t* source, std::uint64_t pitch, std::uint32_t width,
                 std::uint32_t height, std::uint8_t* out) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  if (pitch == row_bytes) {
    std::memcpy(out, source, row_bytes * height);
    return;
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(out + y * row_bytes, source + y * pitch, row_bytes);
  }
}

void Decode8(const std::uint8_t* source, std::uint64_t pitch, std::uint32_t width,
             std::uint32_t height, std::uint8_t* out) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = source + y * pitch;
    std::uint8_t* out_row = out + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Texel texel = Grey(row[x]);
      std::memcpy(out_row + std::size_t{x} * 4, &texel, 4);
    }
  }
}

// Bytes of one source row: a row of texels, or of blocks.
std::uint64_t SourceRowBytes(std::uint32_t decoder, std::uint32_t width) {
  const std::uint64_t columns = (std::uint64_t{width} + 3) / kBlockTexels;
  switch (decoder) {
    case kDecodeRaw32:
      return std::uint64_t{width} * 4;
    case kDecode8:
      return width;
    case kDecodeBc1:
    case kDecodeBc4:
      return columns * 8;
    default:
      return columns * 16;
  }
}

// Whether the last source row ends within source_size bytes.
bool SourceHolds(std::uint32_t decoder, std::uint64_t source_size, std::uint64_t pitch,
                 std::uint32_t width, std::uint32_t height) {
  const std::uint32_t rows =
      decoder == kDecodeRaw32 || decoder == kDecode8 ? height : (height + 3) / kBlockTexels;
  std::uint64_t last_row = 0;
  std::uint64_t end = 0;
  return !__builtin_mul_overflow(std::uint64_t{rows - 1}, pitch, &last_row) &&
         !__builtin_add_overflow(last_row, SourceRowBytes(decoder, width), &end) &&
         end <= source_size;
}

}  // namespace

bool DecodeLinearToRgba8(std::uint32_t decoder, const std::uint8_t* source,
                         std::uint64_t source_size, std::uint64_t source_pitch, std::uint32_t width,
                         std::uint32_t height, std::vector<std::uint8_t>& out) {
  const std::uint64_t texels = std::uint64_t{width} * height;
  if (texels > kMaxDecodeTexels) {
    out.clear();
    return false;
  }
  if (decoder > kDecodeBc4) {
    out.assign(texels * 4, 0);
    return false;
  }
  if (texels == 0) {
    out.clear();
    return true;
  }
  if (!SourceHolds(decoder, source_size, source_pitch, width, height)) {
    out.clear();
    return false;
  }
  // Every byte of out is written below, so a buffer of the right size is not cleared first.
  out.resize(texels * 4);
  std::uint8_t* pixels = out.data();
  switch (decoder) {
    case kDecodeRaw32:
      DecodeRaw32(source, source_pitch, width, height, pixels);
      break;
    case kDecode8:
      Decode8(source, source_pitch, width, height, pixels);
      break;
    case kDecodeBc1:
      DecodeBlocks<Bc1Block>(source, source_pitch, width, height, pixels);
      break;
    case kDecodeBc2:
      DecodeBlocks<Bc2Block>(source, source_pitch, width, height, pixels);
      break;
    case kDecodeBc3:
      DecodeBlocks<Bc3Block>(source, source_pitch, width, height, pixels);
      break;
    default:
      DecodeBlocks<Bc4Block>(source, source_pitch, width, height, pixels);
      break;
  }
  return true;
}

void DecodeBc1ColorBlock(const std::uint8_t* block, std::array<Rgba8, 16>& out,
                         bool three_colour_allowed) {
  Texel texels[16];
  DecodeBc1Texels(block, three_colour_allowed, texels);
  std::memcpy(out.data(), texels, sizeof(texels));
}

void DecodeBcAlphaBlock(const std::uint8_t* block, std::array<std::uint8_t, 16>& out) {
  std::uint32_t values[16];
  DecodeAlphaValues(block, values);
  for (std::uint32_t i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(values[i]);
}

}  // namespace tw::native
