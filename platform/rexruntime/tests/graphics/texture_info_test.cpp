// Texture descriptions from fetch constants: the format table, sizes, the guest layout of mip
// chains, and fetch constants that describe nothing a renderer could read.
#include "rex/graphics/texture_info.h"

#include <gtest/gtest.h>

#include "rex/graphics/format_info.h"
#include "rex/graphics/texture_util.h"

namespace {

using rex::graphics::FormatInfo;
using rex::graphics::TextureExtent;
using rex::graphics::TextureInfo;
using rex::graphics::xenos::DataDimension;
using rex::graphics::xenos::Endian;
using rex::graphics::xenos::TextureFormat;
using rex::graphics::xenos::xe_gpu_texture_fetch_t;
namespace texture_util = rex::graphics::texture_util;

// A texture described in plain units, so that a test row reads as a size and a layout rather than
// as bit fields. MakeFetch packs it, and the tests hand the result to TextureInfo::Prepare.
// Nothing here checks the values, which lets the refusal cases describe textures that cannot be
// read.
struct FetchSpec {
  TextureFormat format;
  DataDimension dimension;
  uint32_t width, height, depth;  // texels; depth is layers for stacked textures
  // Zero stands for a fetch constant without a pitch, which is refused for linear textures.
  uint32_t pitch;                 // texels, a multiple of 32
  bool tiled;
  bool stacked;
  bool packed_mips;
  // May ask for more levels than the size has: 15 on a 256 x 128 texture is expected to come back
  // as 8.
  uint32_t max_level;
  // Both addresses must be multiples of 4096, because their low 12 bits share a dword with other
  // fields. An unaligned address would change the format, endian mode or dimension instead of
  // moving the texture.
  uint32_t base_address;
  uint32_t mip_address;
  Endian endian;
};

// Packs the fields the way the guest's fetch constants hold them.
xe_gpu_texture_fetch_t MakeFetch(const FetchSpec& s) {
  // Dwords and bits not assigned below stay zero.
  xe_gpu_texture_fetch_t fetch = {};
  // The low two bits are the constant's type, 2 for a texture; the refusal test replaces them
  // afterwards. The pitch is held in units of 32 texels, so 256 is stored as 8 and any remainder
  // would be lost.
  fetch.dword_0 = 2 | (s.pitch / 32) << 22 | uint32_t{s.tiled} << 31;
  fetch.dword_1 = static_cast<uint32_t>(s.format) | static_cast<uint32_t>(s.endian) << 6 |
                  uint32_t{s.stacked} << 10 | s.base_address;
  // Sizes are stored minus one, so each must be at least 1: a zero would wrap to 0xFFFFFFFF and
  // fill the neighbouring fields too.
  const uint32_t w = s.width - 1, h = s.height - 1, d = s.depth - 1;
  switch (s.dimension) {
    case DataDimension::k1D:
      fetch.dword_2 = w;
      break;
    case DataDimension::k3D:
      // A volume has 11 bits each for width and height, then 10 for depth, so up to 2048 x 2048 x
      // 1024. Nothing is masked, and a larger size would spill into the next field.
      fetch.dword_2 = w | h << 11 | d << 22;
      break;
    default:
      // Stacked and cube textures have 13 bits each for width and height and 6 for layers, so up
      // to 8192 x 8192 x 64. The cube case passes a depth of 1: its six faces follow from the
      // dimension, not from this field.
      fetch.dword_2 = w | h << 13 | d << 26;
      break;
  }
  fetch.dword_4 = s.max_level << 6;
  fetch.dword_5 =
      static_cast<uint32_t>(s.dimension) << 9 | uint32_t{s.packed_mips} << 11 | s.mip_address;
  return fetch;
}

// Both addresses are page aligned, as the packing needs, and differ, so that a base and a mip
// address mixed up would show.
constexpr uint32_t kBase = 0x00100000;
constexpr uint32_t kMips = 0x00200000;

TEST(FormatInfo, DescribesBlocksOfEachFormat) {
  const struct {
    uint32_t format;
    // The last column follows from the others: width times height times bits, divided by 8. For 4
    // x 4 blocks of 4 bits that is 8 bytes, for 2 x 1 blocks of 16 bits 4 bytes, and a single
    // 1-bit texel rounds down to 0.
    uint32_t block_width, block_height, bits_per_pixel, bytes_per_block;
  } cases[] = {{2, 1, 1, 8, 1},   {6, 1, 1, 32, 4},    {18, 4, 4, 4, 8}, {20, 4, 4, 8, 16},
               {11, 2, 1, 16, 4}, {38, 1, 1, 128, 16}, {59, 4, 4, 4, 8}, {1, 1, 1, 1, 0}};
  for (const auto& c : cases) {
    const FormatInfo* info = FormatInfo::Get(c.format);
    ASSERT_NE(info, nullptr) << c.format;
    EXPECT_EQ(static_cast<uint32_t>(info->format), c.format);
    EXPECT_EQ(info->block_width, c.block_width) << c.format;
    EXPECT_EQ(info->block_height, c.block_height) << c.format;
    EXPECT_EQ(info->bits_per_pixel, c.bits_per_pixel) << c.format;
    EXPECT_EQ(info->bytes_per_block(), c.bytes_per_block) << c.format;
  }
  // 39 and 57 are holes among the described formats, while 64 and the largest value lie past what
  // the 6-bit format field can hold. The lookup must answer null for both kinds.
  for (uint32_t none : {39u, 57u, 64u, 0xFFFFFFFFu})
    EXPECT_EQ(FormatInfo::Get(none), nullptr) << none;
}

TEST(TextureInfo, PreparesSizesAndStorageFromFetchConstants) {
  const struct {
    const char* name;
    FetchSpec spec;
    // The highest mip is limited by the size (256 is 2 to the 8th, so 15 becomes 8) and drops to 0
    // without a mip address. The exception is a base inside the packed tail, whose mips need no
    // address of their own.
    uint32_t width_minus_1, height_minus_1, depth_minus_1, mip_max_level;
    // Bytes over all faces, layers and slices, with rounding: 6 slices of a tiled volume count as
    // 8. The mip size is the sum of the levels after the base, with a packed tail counted once
    // however many levels it holds.
    uint64_t base_size, mip_size;
    // The full chain that the size allows, whatever the fetch constant asks for: 100 x 60 halves
    // down to 1 in 7 levels although its highest guest mip is 2.
    uint32_t host_levels;
  } cases[] = {
      // Mips at 128x64, 64x32, 32x16, then 16x8 and below share one 4 KiB tile.
      {"2D tiled, packed mips",
       {TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 256, 128, 1, 256, true, false, true,
        15, kBase, kMips, Endian::k8in32},
       255,
       127,
       0,
       8,
       256 * 128 * 4,
       32768 + 8192 + 4096 + 4096,
       9},
      // 25 x 15 blocks in rows of 32 blocks; mip rows rounded up to 256 bytes.
      {"BC1 linear, odd size",
       {TextureFormat::k_DXT1, DataDimension::k2DOrStacked, 100, 60, 1, 128, false, false, false, 2,
        kBase, kMips, Endian::k8in16},
       99,
       59,
       0,
       2,
       32 * 32 * 8,
       8192 + 8192,
       7},
      {"cube, six faces per level",
       {TextureFormat::k_8_8_8_8, DataDimension::kCube, 64, 64, 1, 64, true, false, false, 6, kBase,
        kMips, Endian::kNone},
       63,
       63,
       0,
       6,
       64 * 64 * 4 * 6,
       6 * 32 * 32 * 4 * 6,
       7},
      {"volume, slices in fours",
       {TextureFormat::k_8_8_8_8, DataDimension::k3D, 32, 32, 6, 32, true, false, false, 0, kBase,
        0, Endian::kNone},
       31,
       31,
       5,
       0,
       32 * 32 * 8 * 4,
       0,
       6},
      {"stacked layers",
       {TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 64, 64, 4, 64, false, true, false, 0,
        kBase, 0, Endian::kNone},
       63,
       63,
       3,
       0,
       64 * 64 * 4 * 4,
       0,
       7},
      {"1D",
       {TextureFormat::k_8, DataDimension::k1D, 1000, 1, 1, 1024, false, false, false, 0, kBase, 0,
        Endian::kNone},
       999,
       0,
       0,
       0,
       1024 * 32,
       0,
       10},
      {"no mip address, no mips",
       {TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 64, 64, 1, 64, true, false, false, 6,
        kBase, 0, Endian::kNone},
       63,
       63,
       0,
       0,
       64 * 64 * 4,
       0,
       7},
      // The whole chain lives in the base's tile.
      {"base in the packed tail",
       {TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 16, 16, 1, 32, true, false, true, 4,
        kBase, 0, Endian::kNone},
       15,
       15,
       0,
       4,
       32 * 32 * 4,
       0,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const xe_gpu_texture_fetch_t fetch = MakeFetch(c.spec);
    TextureInfo info;
    // A failed assertion ends the whole test, so the fields below are read only after a successful
    // Prepare.
    ASSERT_TRUE(TextureInfo::Prepare(fetch, &info));
    EXPECT_EQ(info.format, c.spec.format);
    EXPECT_EQ(info.endianness, c.spec.endian);
    EXPECT_EQ(info.dimension, c.spec.dimension);
    EXPECT_EQ(info.is_tiled, c.spec.tiled);
    EXPECT_EQ(info.is_stacked, c.spec.stacked);
    EXPECT_EQ(info.width_minus_1, c.width_minus_1);
    EXPECT_EQ(info.height_minus_1, c.height_minus_1);
    EXPECT_EQ(info.depth_minus_1, c.depth_minus_1);
    EXPECT_EQ(info.mip_max_level, c.mip_max_level);
    EXPECT_EQ(info.base_address, kBase);
    EXPECT_EQ(info.mip_address, c.spec.mip_address);
    EXPECT_EQ(info.base_size, c.base_size);
    EXPECT_EQ(info.mip_size, c.mip_size);
    EXPECT_EQ(info.GetMaxMipLevels(), c.host_levels);

    // The same constant decoded by the second route, which has to agree with Prepare on the sizes
    // and the limited mip level. It gives addresses as 4 KiB page numbers, hence the shifts by 12.
    uint32_t w, h, d, base_page, mip_page, max_level;
    texture_util::GetSubresourcesFromFetchConstant(fetch, &w, &h, &d, &base_page, &mip_page,
                                                   &max_level);
    EXPECT_EQ(w, c.width_minus_1);
    EXPECT_EQ(h, c.height_minus_1);
    EXPECT_EQ(d, c.depth_minus_1);
    EXPECT_EQ(base_page, kBase >> 12);
    EXPECT_EQ(mip_page, c.spec.mip_address >> 12);
    EXPECT_EQ(max_level, c.mip_max_level);
  }
}

TEST(TextureInfo, RefusesFetchConstantsThatDescribeNoReadableTexture) {
  // The accepted texture from which each case departs. Its base takes 128 * 64 * 4 = 0x8000 bytes,
  // so a base at 0xFFFFC000, with only 0x4000 bytes left below 4 GiB, does not fit. Likewise
  // 0xFFFFF000 leaves 4096 bytes for mips, less than level 1 alone needs.
  const FetchSpec good = {TextureFormat::k_8_8_8_8,
                          DataDimension::k2DOrStacked,
                          100,
                          64,
                          1,
                          128,
                          true,
                          false,
                          false,
                          0,
                          kBase,
                          0,
                          Endian::kNone};
  const struct {
    const char* name;
    FetchSpec spec;
    uint32_t type;
  } cases[] = {
      {"a vertex fetch constant", good, 3},
      {"format without a description",
       {TextureFormat::k_32_32_32_FLOAT, good.dimension, 100, 64, 1, 128, true, false, false, 0,
        kBase, 0, Endian::kNone},
       2},
      {"blocks smaller than a byte",
       {TextureFormat::k_1, good.dimension, 100, 64, 1, 128, true, false, false, 0, kBase, 0,
        Endian::kNone},
       2},
      {"linear pitch narrower than the texture",
       {good.format, good.dimension, 100, 64, 1, 64, false, false, false, 0, kBase, 0,
        Endian::kNone},
       2},
      {"linear without a pitch",
       {good.format, good.dimension, 100, 64, 1, 0, false, false, false, 0, kBase, 0,
        Endian::kNone},
       2},
      {"tiled pitch narrower than the texture",
       {good.format, good.dimension, 100, 64, 1, 96, true, false, false, 0, kBase, 0,
        Endian::kNone},
       2},
      {"base storage past 4 GiB",
       {good.format, good.dimension, 100, 64, 1, 128, true, false, false, 0, 0xFFFFC000, 0,
        Endian::kNone},
       2},
      {"mip storage past 4 GiB",
       {good.format, good.dimension, 100, 64, 1, 128, true, false, false, 6, kBase, 0xFFFFF000,
        Endian::kNone},
       2},
  };
  TextureInfo info;
  // The unchanged texture has to pass first, or the refusals below would prove nothing about the
  // property each case changes.
  ASSERT_TRUE(TextureInfo::Prepare(MakeFetch(good), &info));
  for (const auto& c : cases) {
    xe_gpu_texture_fetch_t fetch = MakeFetch(c.spec);
    // MakeFetch writes type 2 every time, so the case's own type goes in here, leaving the pitch
    // and tiling bits alone.
    fetch.dword_0 = (fetch.dword_0 & ~3u) | c.type;
    // A nonzero mark, so that the zero expected below can only come from this call and not from an
    // earlier refusal.
    info.base_size = 1;
    EXPECT_FALSE(TextureInfo::Prepare(fetch, &info)) << c.name;
    EXPECT_EQ(info.base_size, 0u) << c.name;
  }
}

TEST(TextureInfo, LocatesMipsAndTheirPlaceInThePackedTail) {
  TextureInfo info;
  ASSERT_TRUE(TextureInfo::Prepare(
      MakeFetch({TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 256, 128, 1, 256, true,
                 false, true, 15, kBase, kMips, Endian::kNone}),
      &info));
  const struct {
    uint32_t mip;
    // Each level starts where the one before ends: 128 * 64 * 4 = 32768, then 64 * 32 * 4 more
    // gives 40960, then one 32 x 32 tile of 4096 gives 45056. From there the address stays the
    // same and only the offset moves on, by the slots before it: 16 + 8 = 24 for level 6, and 4 +
    // 2 more gives 30 for level 8.
    uint32_t address, offset_x;
    // The guest extent keeps the visible size but rounds pitch and rows up to whole tiles, while
    // the host extent is tight. Past the last level, 8, the guest has address 0 and an empty
    // extent, yet the host size stays at 1 x 1.
    TextureExtent guest, host;
  } cases[] = {
      {0, kBase, 0, {256, 128, 1, 256, 128}, {256, 128, 1, 256, 128}},
      {1, kMips, 0, {128, 64, 1, 128, 64}, {128, 64, 1, 128, 64}},
      {2, kMips + 32768, 0, {64, 32, 1, 64, 32}, {64, 32, 1, 64, 32}},
      {3, kMips + 40960, 0, {32, 16, 1, 32, 32}, {32, 16, 1, 32, 16}},
      // The tail: one tile, slots of 16, 8, 4, 2 and 1 texels along its top.
      {4, kMips + 45056, 0, {16, 8, 1, 32, 32}, {16, 8, 1, 16, 8}},
      {5, kMips + 45056, 16, {8, 4, 1, 32, 32}, {8, 4, 1, 8, 4}},
      {6, kMips + 45056, 24, {4, 2, 1, 32, 32}, {4, 2, 1, 4, 2}},
      {8, kMips + 45056, 30, {1, 1, 1, 32, 32}, {1, 1, 1, 1, 1}},
      {9, 0, 0, {}, {1, 1, 1, 1, 1}},
  };
  auto same = [](const TextureExtent& a, const TextureExtent& b) {
    return a.visible_width == b.visible_width && a.visible_height == b.visible_height &&
           a.depth == b.depth && a.row_pitch == b.row_pitch && a.rows_per_slice == b.rows_per_slice;
  };
  for (const auto& c : cases) {
    // Start values that no case expects, so an offset the call leaves unwritten fails the
    // comparison, even where 0 is right.
    uint32_t x = 99, y = 99;
    EXPECT_EQ(info.GetMipLocation(c.mip, &x, &y, true), c.address) << c.mip;
    EXPECT_EQ(x, c.offset_x) << c.mip;
    EXPECT_EQ(y, 0u) << c.mip;
    EXPECT_TRUE(same(info.GetMipExtent(c.mip, true), c.guest)) << c.mip;
    EXPECT_TRUE(same(info.GetMipExtent(c.mip, false), c.host)) << c.mip;
  }
}

TEST(TextureInfo, SmallBlockCompressedMipsGetTheirOwnTailBlocks) {
  // 64 x 64 BC1: the tail starts at 16 texels (4 blocks); 8, 4, 2 and 1 texels each take
  // 2, 1, 1 and 1 blocks, so no two levels share a block.
  TextureInfo info;
  ASSERT_TRUE(
      TextureInfo::Prepare(MakeFetch({TextureFormat::k_DXT1, DataDimension::k2DOrStacked, 64, 64, 1,
                                      64, true, false, true, 15, kBase, kMips, Endian::k8in16}),
                           &info));
  // Indexed by mip number, in blocks rather than texels; the first two entries are only there to
  // keep the index right. Each offset adds the blocks of the level before: 4, then 2, then 1 and
  // 1.
  const uint32_t expected_x[] = {0, 0, 0, 4, 6, 7, 8};
  for (uint32_t mip = 2; mip <= 6; ++mip) {
    uint32_t x = 0, y = 0;
    // Zero is the answer for a level outside the chain, so this shows that each small level was
    // found.
    EXPECT_NE(info.GetMipLocation(mip, &x, &y, true), 0u) << mip;
    EXPECT_EQ(x, expected_x[mip]) << mip;
  }
  // The tail's levels start where level 2 (16 texels) starts.
  EXPECT_EQ(info.GetMipLocation(6, nullptr, nullptr, true),
            info.GetMipLocation(2, nullptr, nullptr, true));
}

TEST(GuestTextureLayout, GivesTheBaseExtentAndWhereThePackedTailStarts) {
  // Takes the pitch in texels and passes it on in the fetch constant's units of 32.
  const auto layout = [](uint32_t width, uint32_t height, uint32_t pitch, bool tiled,
                         TextureFormat format, bool packed, uint32_t max_level) {
    return texture_util::GetGuestTextureLayout(DataDimension::k2DOrStacked, pitch / 32, width,
                                               height, 1, tiled, format, packed, true, max_level);
  };
  // The base in the tail: packed level 0, so its bytes are not the base alone.
  EXPECT_EQ(layout(16, 16, 32, true, TextureFormat::k_8_8_8_8, true, 4).packed_level, 0u);
  // Without packed mips there is no tail: the level after the last.
  EXPECT_EQ(layout(16, 16, 32, true, TextureFormat::k_8_8_8_8, false, 4).packed_level, 5u);
  // 256 halved four times is 16, the size at which the tail begins.
  EXPECT_EQ(layout(256, 256, 256, true, TextureFormat::k_8_8_8_8, true, 8).packed_level, 4u);
  // Four tiles of 1-byte blocks share a page: three across need 128 rows per slice, or the
  // next layer or face would start inside the last page.
  const auto small_blocks = layout(96, 40, 96, true, TextureFormat::k_8, false, 0);
  // A tile here is 32 * 32 = 1024 bytes. The 40 rows need two rows of tiles, but 3 * 2 = 6 tiles
  // fill only a page and a half. Four rows of tiles make 12, which is exactly three pages.
  EXPECT_EQ(small_blocks.levels[0].extent.rows_per_slice, 128u);
  EXPECT_EQ(small_blocks.levels[0].storage_bytes, 96u * 128);
  // Tiled data fills whole tiles; linear data ends with its last visible row.
  EXPECT_EQ(
      layout(40, 20, 64, true, TextureFormat::k_8_8_8_8, false, 0).levels[0].data_extent_bytes,
      64u * 32 * 4);
  // 19 full rows of 64 texels and 40 of the last are 1256 texels, or 5024 bytes, against 8192 for
  // the tiled case above.
  EXPECT_EQ(
      layout(40, 20, 64, false, TextureFormat::k_8_8_8_8, false, 0).levels[0].data_extent_bytes,
      (19u * 64 + 40) * 4);
  // A format without a description has no block size to count with, so its extent is 0 bytes.
  EXPECT_EQ(layout(40, 20, 64, false, TextureFormat::k_32_32_32_FLOAT, false, 0)
                .levels[0]
                .data_extent_bytes,
            0u);
}

TEST(GuestTextureLayout, SizesPastFourGibibytesDoNotWrap) {
  // 64 layers of 8192 x 8192 128-bit texels: 64 GiB, which a guest fetch constant can claim.
  const auto layout =
      texture_util::GetGuestTextureLayout(DataDimension::k2DOrStacked, 8192 / 32, 8192, 8192, 64,
                                          true, TextureFormat::k_32_32_32_32_FLOAT, false, true, 0);
  // The first factor is 64 bits wide so that the whole product is. The size is 2 to the 36th,
  // whose low 32 bits are all zero: a 32-bit size would make this texture look empty.
  EXPECT_EQ(layout.levels[0].storage_bytes, uint64_t{8192} * 8192 * 16 * 64);
  EXPECT_EQ(layout.base_storage_bytes, uint64_t{1} << 36);
  TextureInfo info;
  // The same texture as a fetch constant, with width, height and layers at the largest values
  // their fields hold. It can be encoded, but its storage cannot fit below 4 GiB, so Prepare must
  // refuse it.
  EXPECT_FALSE(TextureInfo::Prepare(
      MakeFetch({TextureFormat::k_32_32_32_32_FLOAT, DataDimension::k2DOrStacked, 8192, 8192, 64,
                 8192, true, true, false, 0, kBase, 0, Endian::kNone}),
      &info));
}

}  // namespace
