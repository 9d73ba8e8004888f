#include "native_renderer/texture_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "pseudo_random.h"
#include "rex/cpu_features.h"

namespace tw::native {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A BC1 colour block: two 5-6-5 colours and sixteen 2-bit indices, texel 0 in the lowest bits.
Bytes ColourBlock(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
  return {static_cast<std::uint8_t>(c0),
          static_cast<std::uint8_t>(c0 >> 8),
          static_cast<std::uint8_t>(c1),
          static_cast<std::uint8_t>(c1 >> 8),
          static_cast<std::uint8_t>(indices),
          static_cast<std::uint8_t>(indices >> 8),
          static_cast<std::uint8_t>(indices >> 16),
          static_cast<std::uint8_t>(indices >> 24)};
}

// Sixteen 2-bit colour indices, or 3-bit alpha indices, packed from texel 0 up.
std::uint64_t PackIndices(const std::array<std::uint32_t, 16>& indices, std::uint32_t bits) {
  std::uint64_t packed = 0;
  for (std::uint32_t i = 0; i < 16; ++i) packed |= std::uint64_t{indices[i]} << (bits * i);
  return packed;
}

Bytes AlphaBlock(std::uint8_t a0, std::uint8_t a1, const std::array<std::uint32_t, 16>& indices) {
  const std::uint64_t packed = PackIndices(indices, 3);
  Bytes block = {a0, a1};
  for (int i = 0; i < 6; ++i) block.push_back(static_cast<std::uint8_t>(packed >> (8 * i)));
  return block;
}

constexpr std::array<std::uint32_t, 16> kEveryAlphaIndex = {0, 1, 2, 3, 4, 5, 6, 7,
                                                            7, 6, 5, 4, 3, 2, 1, 0};

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Rgba8 Texel(const Bytes& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

TEST(TextureDecodeTest, Bc1ColoursWidenByMultiplyAndDivide) {
  struct Case {
    std::uint16_t colour;
    Rgba8 expected;
  } cases[] = {
      {0xFFFF, {255, 255, 255, 255}}, {0x0841, {8, 8, 8, 255}},  // 5-bit 1 and 6-bit 2
      {0x0020, {0, 4, 0, 255}},                                  // 6-bit 1
      {0x2004, {32, 0, 32, 255}},  // 5-bit 4: replication would give 33
      {0x1803, {24, 0, 24, 255}},  // 5-bit 3: rounding would give 25
      {0x07E0, {0, 255, 0, 255}},     {0xF800, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    // Colour 0 on every texel; c1 = 0 keeps the block in four-colour mode.
    std::array<Rgba8, 16> texels;
    DecodeBc1ColorBlock(ColourBlock(c.colour, 0, 0).data(), texels, true);
    EXPECT_EQ(texels[0], c.expected) << std::hex << c.colour;
    EXPECT_EQ(texels[15], c.expected) << std::hex << c.colour;
  }
}

TEST(TextureDecodeTest, Bc1InterpolatesTheWidenedChannelsRoundingDown) {
  // c0 = (31, 0, 1) widens to (255, 0, 8), c1 = (0, 63, 2) to (0, 255, 16).
  const std::uint16_t c0 = 31 << 11 | 1;
  const std::uint16_t c1 = 63 << 5 | 2;
  const std::uint32_t indices =
      static_cast<std::uint32_t>(PackIndices({0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 2));
  std::array<Rgba8, 16> texels;
  DecodeBc1ColorBlock(ColourBlock(c0, c1, indices).data(), texels, true);
  EXPECT_EQ(texels[0], (Rgba8{255, 0, 8, 255}));
  EXPECT_EQ(texels[1], (Rgba8{0, 255, 16, 255}));
  EXPECT_EQ(texels[2], (Rgba8{170, 85, 10, 255}));  // (2a + b) / 3
  EXPECT_EQ(texels[3], (Rgba8{85, 170, 13, 255}));  // (a + 2b) / 3
  EXPECT_EQ(texels[4], texels[3]);
  EXPECT_EQ(texels[7], texels[0]);
  EXPECT_EQ(texels[15], texels[3]);

  // The same colours swapped (c0 <= c1): three colours and transparent black when allowed.
  DecodeBc1ColorBlock(ColourBlock(c1, c0, indices).data(), texels, true);
  EXPECT_EQ(texels[2], (Rgba8{127, 127, 12, 255}));  // the halves, rounded down
  EXPECT_EQ(texels[3], (Rgba8{0, 0, 0, 0}));
  DecodeBc1ColorBlock(ColourBlock(c1, c0, indices).data(), texels, false);
  EXPECT_EQ(texels[2], (Rgba8{85, 170, 13, 255}));
  EXPECT_EQ(texels[3], (Rgba8{170, 85, 10, 255}));
}

TEST(TextureDecodeTest, AlphaBlockValues) {
  std::array<std::uint8_t, 16> values;
  DecodeBcAlphaBlock(AlphaBlock(200, 200, kEveryAlphaIndex).data(), values);
  EXPECT_EQ(values, (std::array<std::uint8_t, 16>{200, 200, 200, 200, 200, 200, 0, 255, 255, 0, 200,
                                                  200, 200, 200, 200, 200}));
  // a0 > a1: six interpolated values in sevenths.
  DecodeBcAlphaBlock(AlphaBlock(255, 10, kEveryAlphaIndex).data(), values);
  EXPECT_EQ(values, (std::array<std::uint8_t, 16>{255, 10, 220, 185, 150, 115, 80, 45, 45, 80, 115,
                                                  150, 185, 220, 10, 255}));
  // a0 < a1: four in fifths, then 0 and 255.
  DecodeBcAlphaBlock(AlphaBlock(10, 250, kEveryAlphaIndex).data(), values);
  EXPECT_EQ(values, (std::array<std::uint8_t, 16>{10, 250, 58, 106, 154, 202, 0, 255, 255, 0, 202,
                                                  154, 106, 58, 250, 10}));
}

TEST(TextureDecodeTest, TexelDecoders) {
  // 2 x 2 texels in rows of 3 texels' worth of bytes.
  const Bytes raw = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes out;
  ASSERT_TRUE(DecodeLinearToRgba8(kDecodeRaw32, raw.data(), raw.size(), 12, 2, 2, out));
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

  const Bytes grey = {0x80, 0x00, 0xEE, 0xFF, 0x01};
  ASSERT_TRUE(DecodeLinearToRgba8(kDecode8, grey.data(), grey.size(), 3, 2, 2, out));
  EXPECT_EQ(out, (Bytes{128, 128, 128, 255, 0, 0, 0, 255, 255, 255, 255, 255, 1, 1, 1, 255}));
}

TEST(TextureDecodeTest, BlockDecoders) {
  const std::uint16_t white = 0xFFFF;
  const std::uint16_t red = 0xF800;
  // Index 3 on every texel: transparent black in a BC1 block whose colours are equal, but
  // (a + 2b) / 3 = the colour itself, opaque, inside BC2 and BC3 blocks.
  const Bytes equal_colours = ColourBlock(red, red, 0xFFFFFFFF);
  Bytes bc2_alpha(8, 0);
  bc2_alpha[0] = 0x1F;  // texel 0: 0xF, texel 1: 0x1
  const Bytes alpha = AlphaBlock(200, 200, kEveryAlphaIndex);
  struct Case {
    const char* name;
    std::uint32_t decoder;
    Bytes block;
    Rgba8 texel0, texel1, texel6, texel7;
  } cases[] = {
      {"BC1", kDecodeBc1, equal_colours, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"BC2",
       kDecodeBc2,
       Join(bc2_alpha, equal_colours),
       {255, 0, 0, 255},
       {255, 0, 0, 17},
       {255, 0, 0, 0},
       {255, 0, 0, 0}},
      {"BC3",
       kDecodeBc3,
       Join(alpha, equal_colours),
       {255, 0, 0, 200},
       {255, 0, 0, 200},
       {255, 0, 0, 0},
       {255, 0, 0, 255}},
      {"BC3 colour indices",
       kDecodeBc3,
       Join(alpha, ColourBlock(white, 0, 0x1000)),
       {255, 255, 255, 200},
       {255, 255, 255, 200},
       {0, 0, 0, 0},
       {255, 255, 255, 255}},
      {"BC4",
       kDecodeBc4,
       alpha,
       {200, 200, 200, 255},
       {200, 200, 200, 255},
       {0, 0, 0, 255},
       {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_TRUE(
        DecodeLinearToRgba8(c.decoder, c.block.data(), c.block.size(), c.block.size(), 4, 4, out))
        << c.name;
    ASSERT_EQ(out.size(), 64u) << c.name;
    EXPECT_EQ(Texel(out, 4, 0, 0), c.texel0) << c.name;
    EXPECT_EQ(Texel(out, 4, 1, 0), c.texel1) << c.name;
    EXPECT_EQ(Texel(out, 4, 2, 1), c.texel6) << c.name;
    EXPECT_EQ(Texel(out, 4, 3, 1), c.texel7) << c.name;
  }
}

TEST(TextureDecodeTest, PartialBlocksAreClippedAndRowsFollowThePitch) {
  // A 5 x 3 BC1 image: one row of 2 blocks (black, then white), with a third block of padding
  // in the row that must not be read as texels.
  const Bytes source =
      Join(Join(ColourBlock(0, 0, 0), ColourBlock(0xFFFF, 0, 0)), ColourBlock(0xF800, 0, 0));
  Bytes out;
  ASSERT_TRUE(DecodeLinearToRgba8(kDecodeBc1, source.data(), 16, 24, 5, 3, out));
  ASSERT_EQ(out.size(), 5u * 3 * 4);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      const std::uint8_t v = x < 4 ? 0 : 255;
      EXPECT_EQ(Texel(out, 5, x, y), (Rgba8{v, v, v, 255})) << x << "," << y;
    }
  }

  // Two block rows: the second starts one pitch (24 bytes) on.
  const Bytes two_rows =
      Join(Join(ColourBlock(0, 0, 0), Bytes(16, 0xAB)), ColourBlock(0xF800, 0, 0));
  ASSERT_TRUE(DecodeLinearToRgba8(kDecodeBc1, two_rows.data(), two_rows.size(), 24, 4, 5, out));
  EXPECT_EQ(Texel(out, 4, 3, 3), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(Texel(out, 4, 0, 4), (Rgba8{255, 0, 0, 255}));
}

// The texels of one block as the block decoders give them, for each block decoder.
std::array<Rgba8, 16> ReferenceBlock(std::uint32_t decoder, const std::uint8_t* block) {
  std::array<Rgba8, 16> texels;
  std::array<std::uint8_t, 16> values;
  switch (decoder) {
    case kDecodeBc1:
      DecodeBc1ColorBlock(block, texels, true);
      break;
    case kDecodeBc2:
      DecodeBc1ColorBlock(block + 8, texels, false);
      for (int i = 0; i < 16; ++i) texels[i][3] = ((block[i / 2] >> (4 * (i % 2))) & 15) * 17;
      break;
    case kDecodeBc3:
      DecodeBc1ColorBlock(block + 8, texels, false);
      DecodeBcAlphaBlock(block, values);
      for (int i = 0; i < 16; ++i) texels[i][3] = values[i];
      break;
    default:
      DecodeBcAlphaBlock(block, values);
      for (int i = 0; i < 16; ++i) texels[i] = {values[i], values[i], values[i], 255};
      break;
  }
  return texels;
}

// Whole blocks are stored with byte shuffles on processors with SSSE3 and decoded one at a time
// on the others; both paths run here.
class WholeImages : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { rex::cpu::DisableSsse3ForTesting(!GetParam()); }
  void TearDown() override { rex::cpu::DisableSsse3ForTesting(false); }
};

INSTANTIATE_TEST_SUITE_P(Paths, WholeImages, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Ssse3" : "WithoutSsse3");
                         });

TEST_P(WholeImages, MatchTheBlockDecoders) {
  // Random blocks (every mode of both block halves) in images whose inner blocks take the fast
  // path and whose edges are clipped; rows of blocks with a gap after them; and images of 4 MiB
  // and more, with rows that keep the output's alignment and rows that do not.
  const Bytes source = rex::test::PseudoRandomBytes(300 * 1024 * 16, 7);
  for (std::uint32_t decoder : {kDecodeBc1, kDecodeBc2, kDecodeBc3, kDecodeBc4}) {
    const std::uint32_t block_bytes = decoder == kDecodeBc1 || decoder == kDecodeBc4 ? 8 : 16;
    for (const auto& [width, height, pitch_blocks] :
         {std::tuple{64u, 32u, 16u}, std::tuple{61u, 30u, 16u}, std::tuple{21u, 9u, 7u},
          std::tuple{1024u, 1024u, 256u}, std::tuple{1025u, 1024u, 300u}}) {
      const std::uint64_t pitch = pitch_blocks * block_bytes;
      Bytes out;
      ASSERT_TRUE(
          DecodeLinearToRgba8(decoder, source.data(), source.size(), pitch, width, height, out));
      for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::array<Rgba8, 16> block =
              ReferenceBlock(decoder, source.data() + y / 4 * pitch + x / 4 * block_bytes);
          ASSERT_EQ(Texel(out, width, x, y), block[y % 4 * 4 + x % 4])
              << "decoder " << decoder << " " << width << "x" << height << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(TextureDecodeTest, EmptyImagesUnknownDecodersAndShortSources) {
  Bytes out = {1, 2, 3};
  EXPECT_TRUE(DecodeLinearToRgba8(kDecodeBc1, nullptr, 0, 0, 0, 16, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(DecodeLinearToRgba8(kDecodeRaw32, nullptr, 0, 0, 16, 0, out));
  EXPECT_TRUE(out.empty());

  const Bytes source(4096, 0x55);
  out = {1, 2, 3};
  EXPECT_FALSE(DecodeLinearToRgba8(6, source.data(), source.size(), 64, 3, 2, out));
  EXPECT_EQ(out, Bytes(24, 0));

  // The last row of a 7 x 6 image with a pitch of 40 bytes ends at 5 * 40 + row bytes (texel
  // decoders), or at 40 + row bytes (two rows of blocks); one byte less is refused.
  struct Case {
    std::uint32_t decoder;
    std::uint64_t needed;
  } cases[] = {
      {kDecodeRaw32, 5 * 40 + 28}, {kDecode8, 5 * 40 + 7}, {kDecodeBc1, 40 + 16},
      {kDecodeBc2, 40 + 32},       {kDecodeBc3, 40 + 32},  {kDecodeBc4, 40 + 16},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(DecodeLinearToRgba8(c.decoder, source.data(), c.needed, 40, 7, 6, out))
        << c.decoder;
    EXPECT_EQ(out.size(), 7u * 6 * 4);
    EXPECT_FALSE(DecodeLinearToRgba8(c.decoder, source.data(), c.needed - 1, 40, 7, 6, out))
        << c.decoder;
    EXPECT_TRUE(out.empty());
  }
  // A pitch whose rows would pass the end of the address space.
  EXPECT_FALSE(
      DecodeLinearToRgba8(kDecodeRaw32, source.data(), source.size(), UINT64_MAX / 2, 1, 3, out));
  // More texels than any texture has.
  EXPECT_FALSE(DecodeLinearToRgba8(kDecode8, source.data(), source.size(), 0, 65536, 65536, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tw::native
