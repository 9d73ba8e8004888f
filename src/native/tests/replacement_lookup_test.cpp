#include "native_renderer/replacement_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "png_fixture.h"
#include "rex/cvar.h"
#include "rex/graphics/texture_util.h"
#include "rex/path_text.h"

namespace tw::native {
namespace {

using rex::graphics::TextureInfo;
using rex::test::LogCapture;
using Bytes = std::vector<std::uint8_t>;
using Fetch = std::array<std::uint32_t, 6>;
namespace fs = std::filesystem;

// Guest memory from address 0, as the renderer's translation gives physical addresses.
struct GuestMemory {
  Bytes bytes;

  GuestBytes Access() const {
    return [this](std::uint32_t address, std::uint64_t size) -> const std::uint8_t* {
      if (address > bytes.size() || size > bytes.size() - address) return nullptr;
      return bytes.data() + address;
    };
  }
};

enum Endian : std::uint32_t { kNoSwap = 0, k8in16 = 1, k8in32 = 2 };

// A 2D texture fetch constant: pitch in units of 32 texels.
Fetch Fetch2D(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t base,
              bool tiled, std::uint32_t pitch, std::uint32_t endian) {
  return {2u | pitch << 22 | (tiled ? 1u << 31 : 0u),
          format | endian << 6 | base,
          (width - 1) | (height - 1) << 13,
          0,
          0,
          1u << 9};
}

TextureInfo Prepared(const Fetch& fetch) {
  TextureInfo info;
  EXPECT_TRUE(
      TextureInfo::Prepare({fetch[0], fetch[1], fetch[2], fetch[3], fetch[4], fetch[5]}, &info));
  return info;
}

// The guest's byte order of one block in the published (little-endian) order.
Bytes Swapped(Bytes block, std::uint32_t endian) {
  const std::size_t unit = endian == k8in16 ? 2 : endian == k8in32 ? 4 : 1;
  for (std::size_t i = 0; i + unit <= block.size(); i += unit) {
    std::reverse(block.begin() + i, block.begin() + i + unit);
  }
  return block;
}

// Writes the blocks of a texture as the guest lays them out (tiled or in rows of row_pitch
// blocks), each from block_at(x, y) in the published byte order.
template <typename BlockAt>
void PlaceBlocks(GuestMemory& memory, const TextureInfo& info, BlockAt block_at) {
  const rex::graphics::TextureExtent extent = info.GetMipExtent(0, true);
  const std::uint32_t block_bytes = info.format_info()->bytes_per_block();
  for (std::uint32_t y = 0; y < extent.visible_height; ++y) {
    for (std::uint32_t x = 0; x < extent.visible_width; ++x) {
      const std::uint64_t offset = info.is_tiled
                                       ? rex::graphics::texture_util::GetTiledOffset2D(
                                             x, y, extent.row_pitch, std::countr_zero(block_bytes))
                                       : (std::uint64_t{y} * extent.row_pitch + x) * block_bytes;
      const Bytes block = Swapped(block_at(x, y), static_cast<std::uint32_t>(info.endianness));
      ASSERT_EQ(block.size(), block_bytes);
      std::copy(block.begin(), block.end(), memory.bytes.begin() + info.base_address + offset);
    }
  }
}

// A BC1 colour block of one 5-6-5 colour (c1 = 0, every index 0).
Bytes SolidDxt1(std::uint16_t colour) {
  return {
      static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8), 0, 0, 0, 0, 0, 0};
}

// A BC3 block of one colour (red) and alpha 200: both alpha ends 200, indices 0.
Bytes SolidDxt5() {
  Bytes block = {200, 200, 0, 0, 0, 0, 0, 0};
  const Bytes colour = SolidDxt1(0xF800);
  block.insert(block.end(), colour.begin(), colour.end());
  return block;
}

Bytes RgbaAt(const Bytes& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const auto at = rgba.begin() + (std::size_t{y} * width + x) * 4;
  return Bytes(at, at + 4);
}

TEST(ReplacementLookupTest, FormatRemap) {
  for (std::uint32_t format = 0; format < 64; ++format) {
    std::uint32_t expected = format;
    switch (format) {
      case 27:
        expected = 30;
        break;
      case 28:
        expected = 31;
        break;
      case 29:
        expected = 32;
        break;
      case 50:
      case 62:
        expected = 6;
        break;
      case 51:
        expected = 18;
        break;
      case 52:
        expected = 19;
        break;
      case 53:
        expected = 20;
        break;
      case 54:
        expected = 7;
        break;
      case 55:
        expected = 16;
        break;
      case 56:
        expected = 17;
        break;
    }
    EXPECT_EQ(RemapReplacementFormat(format), expected) << format;
  }
}

TEST(ReplacementLookupTest, GuestBaseLevelsDecodeToRgba8) {
  const auto rgba_texel = [](std::uint32_t x, std::uint32_t y) {
    return Bytes{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y), std::uint8_t(255 - x)};
  };
  // The 5-6-5 colour (x, 2y, 0) for block (x, y); widened: red x * 255 / 31, green 2y * 255 / 63.
  const auto dxt1_block = [](std::uint32_t x, std::uint32_t y) {
    return SolidDxt1(static_cast<std::uint16_t>((x / 4) << 11 | (2 * (y / 4)) << 5));
  };
  const auto dxt1_texel = [](std::uint32_t x, std::uint32_t y) {
    return Bytes{std::uint8_t(x / 4 * 255 / 31), std::uint8_t(2 * (y / 4) * 255 / 63), 0, 255};
  };
  const auto grey_block = [](std::uint32_t x, std::uint32_t y) {
    return Bytes{std::uint8_t(x + 10 * y)};
  };
  const auto grey_texel = [](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t v = std::uint8_t(x + 10 * y);
    return Bytes{v, v, v, 255};
  };
  struct Case {
    const char* name;
    Fetch fetch;
    std::function<Bytes(std::uint32_t, std::uint32_t)> block, texel;
  } cases[] = {
      {"8-8-8-8 tiled, 8in32", Fetch2D(6, 40, 36, 0x10000, true, 0, k8in32), rgba_texel,
       rgba_texel},
      {"8-8-8-8 gamma", Fetch2D(62, 40, 36, 0x10000, true, 0, k8in32), rgba_texel, rgba_texel},
      {"8-8-8-8 as 16-16-16-16, linear", Fetch2D(50, 33, 5, 0x10000, false, 2, k8in32), rgba_texel,
       rgba_texel},
      {"DXT1 tiled, 8in16", Fetch2D(18, 64, 60, 0x10000, true, 0, k8in16), dxt1_block, dxt1_texel},
      {"DXT1 as 16-16-16-16", Fetch2D(51, 64, 60, 0x10000, true, 0, k8in16), dxt1_block,
       dxt1_texel},
      {"8-bit linear", Fetch2D(2, 20, 3, 0x10000, false, 1, kNoSwap), grey_block, grey_texel},
      {"8-bit tiled", Fetch2D(2, 96, 40, 0x10000, true, 0, kNoSwap), grey_block, grey_texel},
  };
  for (const Case& c : cases) {
    const TextureInfo info = Prepared(c.fetch);
    const std::uint64_t extent = rex::graphics::texture_util::GetGuestTextureLayout(
                                     info.dimension, info.pitch, info.width(), info.height(), 1,
                                     info.is_tiled, info.format, info.has_packed_mips, true, 0)
                                     .levels[0]
                                     .data_extent_bytes;
    // Memory ends where the base level's data ends, so a read past it is a fault.
    GuestMemory memory{Bytes(info.base_address + extent, 0xCD)};
    const rex::graphics::FormatInfo* format = info.format_info();
    PlaceBlocks(memory, info, [&](std::uint32_t x, std::uint32_t y) {
      return c.block(x * format->block_width, y * format->block_height);
    });
    Bytes out;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(DecodeGuestBaseRgba(info, memory.Access(), out, width, height)) << c.name;
    EXPECT_EQ(width, info.width()) << c.name;
    EXPECT_EQ(height, info.height()) << c.name;
    ASSERT_EQ(out.size(), std::size_t{width} * height * 4) << c.name;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        ASSERT_EQ(RgbaAt(out, width, x, y), c.texel(x, y)) << c.name << " at " << x << "," << y;
      }
    }
    // One byte of the base level missing.
    memory.bytes.pop_back();
    EXPECT_FALSE(DecodeGuestBaseRgba(info, memory.Access(), out, width, height)) << c.name;
  }

  // Formats without a decoder, also after the remap.
  for (std::uint32_t format : {4u, 7u, 54u, 32u}) {
    const TextureInfo info = Prepared(Fetch2D(format, 32, 32, 0x1000, true, 0, kNoSwap));
    GuestMemory memory{Bytes(0x100000, 0)};
    Bytes out;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    EXPECT_FALSE(DecodeGuestBaseRgba(info, memory.Access(), out, width, height)) << format;
  }
}

// The one test of the process's replacement state (read from its folder on first use).
TEST(ReplacementLookupTest, TexturesFindTheirImagesByTheKeyOfTheirGuestData) {
  const fs::path folder =
      fs::path(::testing::TempDir()) / ("texrep-lookup-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  GuestMemory memory{Bytes(0x40000, 0)};

  // A: 64 x 32 DXT4/5 sampled as 16-16-16-16, tiled, 8in16, at 0x10000: 16 x 8 blocks of 16
  // bytes in one 32 x 32-block tile row, 16 KiB. Its overlay must decode through the remap.
  const Fetch a = Fetch2D(53, 64, 32, 0x10000, true, 0, k8in16);
  const TextureInfo a_info = Prepared(a);
  PlaceBlocks(memory, a_info, [](std::uint32_t, std::uint32_t) { return SolidDxt5(); });
  const std::uint64_t a_key = XXH64(memory.bytes.data() + 0x10000, 16384,
                                    std::uint64_t{64} << 40 ^ std::uint64_t{32} << 20 ^ 20);
  // The same bytes as plain DXT4/5: the same key.
  const Fetch a_plain = Fetch2D(20, 64, 32, 0x10000, true, 0, k8in16);
  // C: 16 x 16 8-8-8-8 in rows of 32 texels (128 bytes) at 0x20000: 15 rows and 64 bytes.
  const Fetch c = Fetch2D(6, 16, 16, 0x20000, false, 1, k8in32);
  for (std::size_t i = 0; i < 1984; ++i)
    memory.bytes[0x20000 + i] = static_cast<std::uint8_t>(i * 7);
  const std::uint64_t c_key = XXH64(memory.bytes.data() + 0x20000, 1984,
                                    std::uint64_t{16} << 40 ^ std::uint64_t{16} << 20 ^ 6);
  // D: 2-10-10-10 sampled as 16-16-16-16, which has no CPU decoder, at 0x30000.
  const Fetch d = Fetch2D(54, 32, 32, 0x30000, true, 0, k8in32);
  const std::uint64_t d_key = XXH64(memory.bytes.data() + 0x30000, 4096,
                                    std::uint64_t{32} << 40 ^ std::uint64_t{32} << 20 ^ 7);

  // A's overlay: 128 x 64, the left half shows the game's texture, the right half is green.
  Bytes overlay;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      const Bytes texel = x < 64 ? Bytes{0, 0, 0, 0} : Bytes{0, 255, 0, 255};
      overlay.insert(overlay.end(), texel.begin(), texel.end());
    }
  }
  const auto name = [](std::uint64_t key, const char* suffix) {
    char text[32];
    std::snprintf(text, sizeof(text), "%016llX%s", static_cast<unsigned long long>(key), suffix);
    return std::string(text);
  };
  testing::WriteBytes(folder / name(a_key, ".overlay.png"),
                      testing::EncodeRgbaPng(128, 64, overlay));
  testing::WriteBytes(folder / name(c_key, ".png"), testing::EncodeRgbaPng(2, 2, Bytes(16, 77)));
  testing::WriteBytes(folder / name(d_key, ".overlay.png"),
                      testing::EncodeRgbaPng(2, 2, Bytes(16, 0)));
  ASSERT_TRUE(rex::cvar::SetFlagByName("texture_path", rex::PathToUtf8(folder)));
  ASSERT_TRUE(rex::cvar::SetFlagByName("texture_replacement", "true"));
  LogCapture& log = LogCapture::Get();
  log.Clear();

  const std::optional<ReplacementMatch> a_match =
      FindTextureReplacement(a, a_info, memory.Access());
  ASSERT_TRUE(a_match.has_value());
  EXPECT_EQ(a_match->key, a_key);
  const texrep::Replacement& composite = *a_match->image;
  ASSERT_EQ(composite.width, 128u);
  ASSERT_EQ(composite.levels.size(), 8u);
  // Red with alpha 200 where the overlay's alpha is 0, only when the guest bytes were swapped and
  // untiled right.
  EXPECT_EQ(RgbaAt(composite.levels[0], 128, 0, 0), (Bytes{255, 0, 0, 200}));
  EXPECT_EQ(RgbaAt(composite.levels[0], 128, 63, 63), (Bytes{255, 0, 0, 200}));
  EXPECT_EQ(RgbaAt(composite.levels[0], 128, 64, 0), (Bytes{0, 255, 0, 255}));

  const std::optional<ReplacementMatch> plain =
      FindTextureReplacement(a_plain, Prepared(a_plain), memory.Access());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->image, a_match->image);

  const std::optional<ReplacementMatch> c_match =
      FindTextureReplacement(c, Prepared(c), memory.Access());
  ASSERT_TRUE(c_match.has_value());
  EXPECT_EQ(c_match->key, c_key);
  EXPECT_EQ(c_match->image->levels.size(), 2u);

  EXPECT_FALSE(FindTextureReplacement(d, Prepared(d), memory.Access()).has_value());
  EXPECT_TRUE(log.Contains("needs a decodable guest texture (format not supported)"));

  // Changed guest bytes: another key, and no image for it.
  memory.bytes[0x20000] ^= 1;
  EXPECT_FALSE(FindTextureReplacement(c, Prepared(c), memory.Access()).has_value());
  memory.bytes[0x20000] ^= 1;

  // Not a plain 2D texture with its own base level: nothing is looked up.
  Fetch cube = c;
  cube[5] = 3u << 9;
  Fetch stacked = Fetch2D(6, 16, 16, 0x20000, false, 1, k8in32);
  stacked[1] |= 1u << 10;
  stacked[2] |= 1u << 26;  // two layers
  Fetch no_base = Fetch2D(6, 16, 16, 0, false, 1, k8in32);
  // A tiled 16 x 16 texture with packed mips keeps its base level in the mip tail.
  Fetch packed = Fetch2D(6, 16, 16, 0x20000, true, 0, k8in32);
  packed[5] |= 1u << 11;
  for (const Fetch& fetch : {cube, stacked, no_base, packed}) {
    TextureInfo info = {};
    TextureInfo::Prepare({fetch[0], fetch[1], fetch[2], fetch[3], fetch[4], fetch[5]}, &info);
    EXPECT_FALSE(FindTextureReplacement(fetch, info, memory.Access()).has_value());
  }

  // Guest memory that does not hold the whole base level.
  GuestMemory short_memory{Bytes(memory.bytes.begin(), memory.bytes.begin() + 0x20000 + 1983)};
  EXPECT_FALSE(FindTextureReplacement(c, Prepared(c), short_memory.Access()).has_value());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tw::native
