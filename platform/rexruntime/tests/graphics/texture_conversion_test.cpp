// Untiling against an independent tiler, and the byte swaps of the endian modes.
#include "rex/graphics/texture_conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "rex/cpu_features.h"
#include "rex/graphics/format_info.h"
#include "rex/graphics/texture_util.h"

namespace {

using rex::graphics::FormatInfo;
using rex::graphics::xenos::Endian;
using rex::graphics::xenos::TextureFormat;
namespace texture_conversion = rex::graphics::texture_conversion;
namespace texture_util = rex::graphics::texture_util;

// The 2D tiling rule, written out per block: the block's byte address inside its 32 x 32 tile
// before the bank interleave, then the interleave, in units of blocks at the end.
uint64_t ReferenceTiledBlock2D(uint64_t x, uint64_t y, uint64_t pitch_blocks, uint32_t bpb) {
  const uint64_t log2 = std::countr_zero(bpb);
  const uint64_t tiles_per_row = (pitch_blocks + 31) / 32;
  const uint64_t tile_address = (y / 32 * tiles_per_row + x / 32) << (log2 + 7);
  const uint64_t in_tile = ((y % 8 & 6) * 4 + x % 8) << log2;
  const uint64_t address = tile_address + (in_tile & 15) + ((in_tile >> 4) << 5) +
                           ((y >> 3 & 1) << (log2 + 6)) + ((y & 1) << 4);
  const uint64_t bank = ((x >> 3) + ((y >> 3 & 1) << 1)) % 4;
  const uint64_t interleaved = ((address >> 9) << 12) | ((address >> 6 & 7) << 8) | (address & 63) |
                               ((y >> 4 & 1) << 11) | (bank << 6);
  return interleaved >> log2;
}

// The 3D tiling rule: tiles of 32 x 16 x 4 blocks, and inside one the bits of the block index
// taken, from the lowest, as x0 x1 x2 y0 y1 y2 z0 z1 x3 x4 y3.
uint64_t ReferenceTiledBlock3D(uint64_t x, uint64_t y, uint64_t z, uint64_t pitch_blocks,
                               uint64_t height_blocks) {
  const uint64_t across = (pitch_blocks + 31) / 32;
  const uint64_t down = (height_blocks + 31) / 32 * 2;
  const uint64_t tile = ((z / 4) * down + y / 16) * across + x / 32;
  const struct {
    uint64_t value;
    int bit;
  } order[] = {{x, 0}, {x, 1}, {x, 2}, {y, 0}, {y, 1}, {y, 2},
               {z, 0}, {z, 1}, {x, 3}, {x, 4}, {y, 3}};
  uint64_t inner = 0;
  for (int i = 0; i < 11; ++i) inner |= (order[i].value >> order[i].bit & 1) << i;
  return tile * 2048 + inner;
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// The reference swap: units of 2 or 4 bytes from the start, the rest as it is.
void ReferenceSwap(Endian endian, uint8_t* data, size_t length) {
  const size_t unit = endian == Endian::k8in16 ? 2 : 4;
  if (endian == Endian::kNone) return;
  for (size_t i = 0; i + unit <= length; i += unit) {
    uint8_t u[4];
    std::memcpy(u, data + i, unit);
    for (size_t b = 0; b < unit; ++b) {
      const size_t from = endian == Endian::k16in32 ? b ^ 2 : unit - 1 - b;
      data[i + b] = u[from];
    }
  }
}

// Every way Untile can run here: as on processors with AVX2 or without, and through a callback
// it can only call, or through CopySwap, whose swap it may do itself.
struct UntilePath {
  const char* name;
  bool avx2;
  bool copy_swap;
};

constexpr UntilePath kUntilePaths[] = {{"Avx2Callback", true, false},
                                       {"Avx2CopySwap", true, true},
                                       {"BaselineCallback", false, false},
                                       {"BaselineCopySwap", false, true}};

void PrintTo(const UntilePath& path, std::ostream* os) { *os << path.name; }

// The callback of a path for an endian mode; a callback Untile can only call is left out for
// kNone.
texture_conversion::CopyCallback PathCallback(const UntilePath& path, Endian endian) {
  if (path.copy_swap) return texture_conversion::CopySwap{endian};
  if (endian == Endian::kNone) return nullptr;
  return [endian](void* dest, const void* src, size_t length) {
    texture_conversion::CopySwapBlock(endian, dest, src, length);
  };
}

class UntileOnEveryPath : public testing::TestWithParam<UntilePath> {
 protected:
  void SetUp() override { rex::cpu::DisableAvx2ForTesting(!GetParam().avx2); }
  void TearDown() override { rex::cpu::DisableAvx2ForTesting(false); }

  texture_conversion::CopyCallback Callback(Endian endian) const {
    return PathCallback(GetParam(), endian);
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, UntileOnEveryPath, testing::ValuesIn(kUntilePaths),
                         [](const testing::TestParamInfo<UntilePath>& info) {
                           return std::string(info.param.name);
                         });

struct UntileCase {
  const char* name;
  TextureFormat format;
  uint32_t pitch;  // blocks
  uint32_t rows;   // blocks
  uint32_t offset_x, offset_y, width, height;
  uint32_t output_pitch;
  Endian endian;
};

// The guest sees texels after its endian swap; memory holds them swapped. Tiling the swapped
// rows and untiling them with the same swap must give the texels back, wherever the rectangle
// starts.
TEST_P(UntileOnEveryPath, GivesBackWhatAnIndependentTilerLaidOut) {
  const UntileCase cases[] = {
      {"32-bit whole tiles", TextureFormat::k_8_8_8_8, 64, 64, 0, 0, 64, 64, 64, Endian::k8in32},
      {"BC1 blocks", TextureFormat::k_DXT1, 64, 32, 0, 0, 64, 32, 64, Endian::k8in16},
      {"odd size, output gap", TextureFormat::k_8_8_8_8, 64, 32, 0, 0, 37, 21, 40, Endian::k16in32},
      {"8-bit from (5, 3)", TextureFormat::k_8, 96, 64, 5, 3, 70, 40, 72, Endian::k8in32},
      {"8-bit one texel at a mip-tail column", TextureFormat::k_8, 32, 32, 30, 0, 1, 1, 1,
       Endian::k8in32},
      {"16-bit from (9, 30)", TextureFormat::k_5_6_5, 64, 64, 9, 30, 41, 33, 41, Endian::k16in32},
      // Four rows of 2-byte blocks share each 64-byte line.
      {"16-bit whole tiles", TextureFormat::k_5_6_5, 64, 64, 0, 0, 64, 64, 64, Endian::k8in16},
      {"16-byte blocks from (3, 7)", TextureFormat::k_32_32_32_32_FLOAT, 64, 64, 3, 7, 40, 33, 40,
       Endian::k8in32},
      {"BC1 plain copy from (1, 1)", TextureFormat::k_DXT1, 32, 32, 1, 1, 30, 7, 30, Endian::kNone},
      // Rectangles that start on an odd row and inside a tile, through the swaps.
      {"BC1 from (3, 5)", TextureFormat::k_DXT1, 64, 64, 3, 5, 50, 40, 52, Endian::k8in16},
      {"32-bit from (7, 9)", TextureFormat::k_8_8_8_8, 96, 64, 7, 9, 80, 50, 80, Endian::k16in32},
      // Rows wider than the untiler stages at once, with small blocks whose tiles share pages.
      {"16-byte blocks, 17 tiles across", TextureFormat::k_32_32_32_32_FLOAT, 544, 40, 40, 3, 500,
       35, 500, Endian::k8in32},
      {"8-bit, 260 tiles across", TextureFormat::k_8, 8320, 32, 30, 0, 8200, 32, 8200,
       Endian::k8in32},
  };
  for (const UntileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FormatInfo* format = FormatInfo::Get(c.format);
    ASSERT_NE(format, nullptr);
    const uint32_t bpb = format->bytes_per_block();
    const std::vector<uint8_t> texels = Pattern(size_t{c.pitch} * c.rows * bpb, c.pitch + bpb);
    // Tiled storage holds whole rows of tiles, and tiles of small blocks share 4 KiB pages.
    const size_t tile_rows = (c.rows + 31) / 32;
    std::vector<uint8_t> tiled((tile_rows * 32 * c.pitch * bpb + 4095) / 4096 * 4096);
    for (uint32_t y = 0; y < c.rows; ++y) {
      std::vector<uint8_t> row(texels.begin() + size_t{y} * c.pitch * bpb,
                               texels.begin() + size_t{y + 1} * c.pitch * bpb);
      ReferenceSwap(c.endian, row.data(), row.size());
      for (uint32_t x = 0; x < c.pitch; ++x) {
        std::memcpy(&tiled[ReferenceTiledBlock2D(x, y, c.pitch, bpb) * bpb], &row[x * bpb], bpb);
      }
    }
    std::vector<uint8_t> output(size_t{c.output_pitch} * c.height * bpb + 16, 0xEE);
    texture_conversion::UntileInfo info = {c.offset_x, c.offset_y, c.width,
                                           c.height,   c.pitch,    c.output_pitch,
                                           format,     format,     Callback(c.endian)};
    ASSERT_TRUE(texture_conversion::Untile(output.data(), tiled.data(), info));
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.output_pitch; ++x) {
        const uint8_t* got = &output[(size_t{y} * c.output_pitch + x) * bpb];
        if (x >= c.width) {
          // The gap between output rows stays untouched.
          ASSERT_EQ(got[0], 0xEE) << x << "," << y;
          continue;
        }
        const uint8_t* want = &texels[((size_t{c.offset_y} + y) * c.pitch + c.offset_x + x) * bpb];
        ASSERT_EQ(std::memcmp(got, want, bpb), 0) << "block " << x << "," << y;
      }
    }
    EXPECT_EQ(output[size_t{c.output_pitch} * c.height * bpb], 0xEE) << "wrote past the end";
  }
}

// The untiler as plainly as it can be written: the tiled bytes swapped where guest memory holds
// them, then block by block from each block's tiled offset.
void ReferenceUntile(uint8_t* output, std::vector<uint8_t> tiled, Endian endian,
                     const texture_conversion::UntileInfo& info) {
  const uint32_t bpb = info.input_format_info->bytes_per_block();
  ReferenceSwap(endian, tiled.data(), tiled.size());
  for (uint32_t y = 0; y < info.height; ++y) {
    for (uint32_t x = 0; x < info.width; ++x) {
      const uint64_t offset = texture_util::GetTiledOffset2D(
          info.offset_x + x, info.offset_y + y, info.input_pitch, std::countr_zero(bpb));
      std::memcpy(output + (size_t{y} * info.output_pitch + x) * bpb, &tiled[offset], bpb);
    }
  }
}

// Every level of tiled textures, packed mip tails included, as the renderer untiles them: into
// rows 256-byte aligned (or packed, or set off from an aligned start), with each endian mode.
// Source and output are exactly as large as the level's storage and the rectangle's rows, so that
// a read or write past either shows under the address sanitizer.
TEST_P(UntileOnEveryPath, MatchesBlockByBlockUntilingAtEveryLevel) {
  const struct {
    TextureFormat format;
    uint32_t width, height;  // texels
    uint32_t pitch;          // fetch pitch, 32 texels; 0 takes the width
  } textures[] = {
      {TextureFormat::k_8, 1, 1, 0},
      {TextureFormat::k_8, 300, 70, 0},
      {TextureFormat::k_5_6_5, 33, 31, 0},
      {TextureFormat::k_5_6_5, 128, 64, 6},
      {TextureFormat::k_8_8_8_8, 5, 3, 0},
      {TextureFormat::k_8_8_8_8, 257, 100, 0},
      // Levels of 4 MiB, large enough to be written with streaming stores.
      {TextureFormat::k_8, 2048, 2048, 0},
      {TextureFormat::k_8_8_8_8, 1024, 1024, 0},
      {TextureFormat::k_32_32_32_32_FLOAT, 512, 512, 0},
      {TextureFormat::k_DXT1, 2048, 64, 0},
      {TextureFormat::k_DXT1, 20, 12, 0},
      {TextureFormat::k_DXT4_5, 96, 200, 0},
      {TextureFormat::k_32_32_32_32_FLOAT, 70, 45, 0},
  };
  const Endian endians[] = {Endian::k8in32, Endian::k8in16, Endian::k16in32, Endian::kNone};
  enum class Rows { kAligned, kPacked, kOffStart };
  uint32_t variant = 0;
  for (const auto& t : textures) {
    const FormatInfo* format = FormatInfo::Get(t.format);
    ASSERT_NE(format, nullptr);
    const uint32_t bpb = format->bytes_per_block();
    const texture_util::TextureGuestLayout layout = texture_util::GetGuestTextureLayout(
        rex::graphics::xenos::DataDimension::k2DOrStacked, t.pitch, t.width, t.height, 1, true,
        t.format, true, true, texture_util::kMaxMipLevels - 1);
    for (uint32_t level = 0; level <= layout.max_level; ++level) {
      const texture_util::TextureGuestLayout::Level& l = layout.levels[level];
      for (const Rows rows : {Rows::kAligned, Rows::kPacked, Rows::kOffStart}) {
        const Endian endian = endians[variant++ % 4];
        SCOPED_TRACE(testing::Message()
                     << "format " << static_cast<int>(t.format) << " " << t.width << "x" << t.height
                     << " level " << level << " endian " << static_cast<int>(endian) << " rows "
                     << static_cast<int>(rows));
        const uint32_t width = l.extent.visible_width;
        const uint32_t height = l.extent.visible_height;
        const uint32_t output_pitch =
            rows == Rows::kPacked ? width : (width * bpb + 255) / 256 * 256 / bpb;
        const std::vector<uint8_t> tiled = Pattern(
            size_t{l.extent.row_pitch} * l.extent.rows_per_slice * bpb, level * 31 + variant);
        const texture_conversion::UntileInfo info = {
            l.packed_offset_x, 0,      width,  height,          l.extent.row_pitch,
            output_pitch,      format, format, Callback(endian)};
        const size_t output_bytes = (size_t{height - 1} * output_pitch + width) * bpb;
        // Set off by one block: whole runs then miss their alignment in the output.
        const size_t start = rows == Rows::kOffStart ? bpb : 0;
        std::vector<uint8_t> want(start + output_bytes, 0xEE);
        ReferenceUntile(want.data() + start, tiled, endian, info);
        std::vector<uint8_t> got(start + output_bytes, 0xEE);
        ASSERT_TRUE(texture_conversion::Untile(got.data() + start, tiled.data(), info));
        ASSERT_TRUE(want == got);
      }
    }
  }
}

// Outputs of 4 MiB or more, from an aligned start with an aligned pitch, are written with
// streaming stores of whole runs (16 bytes; 8 for 1-byte blocks), which must land on run
// boundaries. A rectangle that starts inside a run moves every whole run off them, unless the
// output's start moves with it. Both, for every block size, each on every path against one
// reference.
class StreamedUntile : public testing::Test {
 protected:
  void TearDown() override { rex::cpu::DisableAvx2ForTesting(false); }
};

TEST_F(StreamedUntile, OutputsMatchTheReferenceWhereverTheRectangleStarts) {
  const TextureFormat formats[] = {TextureFormat::k_8, TextureFormat::k_5_6_5,
                                   TextureFormat::k_8_8_8_8, TextureFormat::k_DXT1,
                                   TextureFormat::k_32_32_32_32_FLOAT};
  // 1024 rows of 4 KiB: 4 MiB, the least output that is streamed.
  constexpr uint32_t kOutputRowBytes = 4096;
  constexpr uint32_t kRows = 1024;
  for (const TextureFormat f : formats) {
    const FormatInfo* format = FormatInfo::Get(f);
    ASSERT_NE(format, nullptr);
    const uint32_t bpb = format->bytes_per_block();
    const uint32_t run_blocks = bpb == 1 ? 8 : 16 / bpb;
    const uint32_t output_pitch = kOutputRowBytes / bpb;
    // Columns 1 and 35 lie inside a run for every block size but 16 bytes, and 35 inside the
    // second tile.
    const struct {
      uint32_t offset_x;
      // Blocks from a 64-byte boundary to the output's start.
      uint32_t output_shift;
    } variants[] = {{1, 0}, {35, 0}, {35, 35 % run_blocks}};
    for (const auto& v : variants) {
      SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(f) << " offset_x "
                                      << v.offset_x << " output shift " << v.output_shift);
      const uint32_t width = output_pitch - v.offset_x % 32;
      const uint32_t input_pitch = (v.offset_x + width + 31) / 32 * 32;
      const uint32_t offset_y = 5;
      // Whole rows of tiles, in whole 4 KiB pages, which tiles of small blocks share.
      const size_t tiled_bytes = size_t{input_pitch} * ((offset_y + kRows + 31) / 32 * 32) * bpb;
      const std::vector<uint8_t> tiled =
          Pattern((tiled_bytes + 4095) / 4096 * 4096, bpb + v.offset_x);
      const Endian endian = bpb == 2 ? Endian::k8in16 : Endian::k8in32;
      texture_conversion::UntileInfo info = {v.offset_x,   offset_y, width,  kRows,  input_pitch,
                                             output_pitch, format,   format, nullptr};
      const size_t output_bytes = size_t{output_pitch} * kRows * bpb;
      std::vector<uint8_t> want(output_bytes, 0xEE);
      ReferenceUntile(want.data(), tiled, endian, info);
      std::vector<uint8_t> storage(64 + size_t{v.output_shift} * bpb + output_bytes);
      uint8_t* const got = storage.data() +
                           (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64 +
                           size_t{v.output_shift} * bpb;
      for (const UntilePath& path : kUntilePaths) {
        SCOPED_TRACE(path.name);
        rex::cpu::DisableAvx2ForTesting(!path.avx2);
        info.copy_callback = PathCallback(path, endian);
        std::memset(got, 0xEE, output_bytes);
        ASSERT_TRUE(texture_conversion::Untile(got, tiled.data(), info));
        ASSERT_EQ(std::memcmp(got, want.data(), output_bytes), 0);
      }
    }
  }
}

TEST(Untile, RefusesParametersItCannotHonour) {
  const FormatInfo* rgba = FormatInfo::Get(TextureFormat::k_8_8_8_8);
  const FormatInfo* bc1 = FormatInfo::Get(TextureFormat::k_DXT1);
  uint8_t source[4096] = {};
  uint8_t output[64] = {1};
  const struct {
    const char* name;
    texture_conversion::UntileInfo info;
  } cases[] = {
      {"no format", {0, 0, 4, 1, 32, 4, nullptr, rgba, nullptr}},
      {"block sizes differ", {0, 0, 4, 1, 32, 4, rgba, bc1, nullptr}},
      {"past the row pitch", {30, 0, 4, 1, 32, 4, rgba, rgba, nullptr}},
      {"columns past 32 bits", {0xFFFFFFF0, 0, 0x20, 1, 32, 4, rgba, rgba, nullptr}},
      {"rows past the address space", {0, 0xFFFFFFFF, 4, 2, 32, 4, rgba, rgba, nullptr}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(texture_conversion::Untile(output, source, c.info)) << c.name;
    EXPECT_EQ(output[0], 1) << c.name;
  }
  // An empty rectangle is nothing to do.
  EXPECT_TRUE(texture_conversion::Untile(output, source, {0, 0, 0, 4, 32, 4, rgba, rgba, nullptr}));
  EXPECT_EQ(output[0], 1);
}

// A 3D texture the way the renderer copies one: block by block through the 3D offset.
TEST(Untile, ThreeDimensionalOffsetsMatchAnIndependentTiler) {
  const struct {
    TextureFormat format;
    uint32_t width, height, depth;  // blocks
  } cases[] = {{TextureFormat::k_8_8_8_8, 40, 20, 6}, {TextureFormat::k_DXT1, 9, 33, 5}};
  for (const auto& c : cases) {
    const uint32_t bpb = FormatInfo::Get(c.format)->bytes_per_block();
    const uint32_t pitch = (c.width + 31) / 32 * 32;
    const uint32_t rows = (c.height + 31) / 32 * 32;
    const uint32_t slices = (c.depth + 3) / 4 * 4;
    const std::vector<uint8_t> texels = Pattern(size_t{pitch} * rows * slices * bpb, bpb);
    std::vector<uint8_t> tiled(texels.size(), 0);
    for (uint32_t z = 0; z < slices; ++z) {
      for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < pitch; ++x) {
          const size_t linear = ((size_t{z} * rows + y) * pitch + x) * bpb;
          std::memcpy(&tiled[ReferenceTiledBlock3D(x, y, z, pitch, rows) * bpb], &texels[linear],
                      bpb);
        }
      }
    }
    for (uint32_t z = 0; z < c.depth; ++z) {
      for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
          uint8_t got[8];
          const uint64_t offset =
              texture_util::GetTiledOffset3D(x, y, z, c.width, c.height, std::countr_zero(bpb));
          ASSERT_LE(offset + bpb, tiled.size());
          texture_conversion::CopySwapBlock(Endian::kNone, got, &tiled[offset], bpb);
          const size_t linear = ((size_t{z} * rows + y) * pitch + x) * bpb;
          ASSERT_EQ(std::memcmp(got, &texels[linear], bpb), 0) << x << "," << y << "," << z;
        }
      }
    }
  }
}

TEST(CopySwapBlock, SwapsByEndianMode) {
  const uint8_t input[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  const struct {
    Endian endian;
    uint8_t expected[7];
  } cases[] = {
      {Endian::kNone, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
      {Endian::k8in16, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x77}},
      {Endian::k8in32, {0x44, 0x33, 0x22, 0x11, 0x55, 0x66, 0x77}},
      {Endian::k16in32, {0x33, 0x44, 0x11, 0x22, 0x55, 0x66, 0x77}},
  };
  for (const auto& c : cases) {
    uint8_t output[7] = {};
    texture_conversion::CopySwapBlock(c.endian, output, input, sizeof(input));
    EXPECT_EQ(std::memcmp(output, c.expected, sizeof(output)), 0) << static_cast<int>(c.endian);
    // In place, over lengths where the vector loop hands over to the tail.
    for (size_t length : {size_t{0}, size_t{3}, size_t{17}, size_t{70}}) {
      std::vector<uint8_t> data = Pattern(length, 7);
      std::vector<uint8_t> expected = data;
      ReferenceSwap(c.endian, expected.data(), length);
      texture_conversion::CopySwapBlock(c.endian, data.data(), data.data(), length);
      EXPECT_EQ(data, expected) << static_cast<int>(c.endian) << " length " << length;
    }
  }
}

}  // namespace
