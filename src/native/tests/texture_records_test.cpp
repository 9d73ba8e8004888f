/*
 * Checks how the six words of a fetch constant become a texture record, and how a record's swizzle
 * becomes a view's component mapping. The record tests feed hand-built words to
 * InitTextureFromFetch and look at the returned record, the registry and the log; no test here
 * uploads or needs a device. Registry, warning budget and dump setting belong to the process, so
 * the fixture clears the registry on both sides of a test and puts the two settings back
 * afterwards. The mapping test stands apart and fills in bare records itself.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "log_capture.h"
#include "native_renderer/registry_state.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_settings.h"
#include "native_renderer/texture_formats.h"
#include "native_renderer/texture_objects.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;

constexpr std::uint32_t kObject = 0x40001000;

// Word 0 with the texture type, a pitch (units of 32 texels) and the tiled flag.
std::uint32_t Word0(std::uint32_t pitch, bool tiled) {
  // Word0(2, true) is 0x80800002: type 2, a pitch of 64 texels and the top bit for tiled.
  return 2u | pitch << 22 | (tiled ? 1u << 31 : 0u);
}

// A 2D fetch constant of the format at the physical base, with its highest mip level.
TextureFetch Fetch2D(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                     std::uint32_t mip_max_level = 0, std::uint32_t mip_address = 0) {
  // The pitch is the width in whole units of 32, at least 1, so 64 gives 2. A mip address of 0
  // means there is no mip storage, whatever the highest level says.
  return {Word0(width / 32 ? width / 32 : 1, true),
          0x00100000u | format,
          (width - 1) | (height - 1) << 13,
          0,
          mip_max_level << 6,
          mip_address | 1u << 9};
}

class TextureRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override {
    Clear();
    // Tests lower the budget and change the dump setting, and both would otherwise carry over into
    // later tests.
    WarningBudget() = 200;
    DumpFrameSetting() = 0;
  }
  static void Clear() {
    std::lock_guard lock(RegistryMutex());
    TextureRecords().clear();
    TextureObjects().clear();
  }
  static std::size_t Records() {
    // Takes the registry lock itself, so callers must not already hold it.
    std::lock_guard lock(RegistryMutex());
    return TextureRecords().size();
  }
};

TEST_F(TextureRecordsTest, OneRecordPerFetchKey) {
  TextureFetch fetch = Fetch2D(6, 64, 64);
  GuestTexture* first = InitTextureFromFetch(fetch, kObject);
  ASSERT_NE(first, nullptr);
  TextureFetch swizzled = fetch;
  // These changes leave the type, pitch, tiled flag, address, format and size alone, so the lookup
  // must still find the first record.
  swizzled[3] |= 0x1FFE;    // swizzle
  swizzled[4] |= 0x3;       // filtering and mip range bits
  swizzled[1] |= 2u << 6;   // endian mode
  swizzled[0] |= 0x3FFFFC;  // signs and clamps
  EXPECT_EQ(InitTextureFromFetch(swizzled, 0), first);
  TextureFetch adjusted = fetch;
  // The exponent adjustment lies in the same word as the swizzle but belongs to the key, so it
  // makes a second record.
  adjusted[3] |= 5u << 13;  // exponent adjust
  GuestTexture* second = InitTextureFromFetch(adjusted, 0);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(Records(), 2u);

  // Virtual addresses of the physical views name the same memory.
  TextureFetch virtual_view = fetch;
  // 0xA0100006 must be looked up as 0x00100006, or one texture would get a record for each view of
  // its memory.
  virtual_view[1] = 0xA0100000u | 6;
  EXPECT_EQ(InitTextureFromFetch(virtual_view, 0), first);
  EXPECT_EQ(first->fetch.dword_1, 0x00100006u) << "the record keeps the physical form";
  // The later lookups passed object 0, and the record still names the object it was made with.
  EXPECT_EQ(first->object, kObject);
}

TEST_F(TextureRecordsTest, FetchConstantsThatCanNeverBeDrawnStoreNothing) {
  const struct {
    const char* what;
    TextureFetch fetch;
  } cases[] = {
      {"vertex fetch type", {Word0(2, true) & ~3u, 0x6, 63 | 63 << 13, 0, 0, 1u << 9}},
      {"format without a description", Fetch2D(39, 64, 64)},
      {"one bit per texel", Fetch2D(1, 64, 64)},
      {"neither pitch nor tiled", {2u, 0x00100006, 63 | 63 << 13, 0, 0, 1u << 9}},
  };
  for (const auto& c : cases) {
    // The second call shows that a refusal is repeated and leaves nothing behind that a later
    // lookup could find.
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(InitTextureFromFetch(c.fetch, kObject), nullptr) << c.what;
      EXPECT_EQ(Records(), 0u) << c.what;
    }
  }
  // Records locks the same mutex, so this lock starts only after the loop.
  std::lock_guard lock(RegistryMutex());
  EXPECT_EQ(TextureObjects().count(kObject), 1u)
      << "the object is remembered even when the type is right but nothing can be drawn";
}

TEST_F(TextureRecordsTest, NewRecordsDescribeTheirHostCopy) {
  constexpr std::uint32_t kMips = 0x00200000;
  // The level count is the smallest of several limits. 256 x 128 has 9 levels down to 1 x 1, so a
  // highest level of 15 gives 9 and one of 3 gives 4. A missing mip address gives 1, and so does
  // the stacked array, although it names mips. In layers, a stacked texture has its layer count, a
  // 3D one its depth and a cube 1.
  const struct {
    const char* what;
    TextureFetch fetch;
    std::uint32_t width, height, layers, host_format, mip_levels;
    bool cube, array_or_3d, stacked;
  } cases[] = {
      {"2D with mips", Fetch2D(6, 256, 128, 15, kMips), 256, 128, 1, 28, 9, false, false, false},
      {"2D mips capped by the fetch constant", Fetch2D(18, 256, 128, 3, kMips), 256, 128, 1, 71, 4,
       false, false, false},
      {"2D without mip storage", Fetch2D(10, 64, 64, 6), 64, 64, 1, 49, 1, false, false, false},
      {"cube",
       {Word0(1, true), 0x00100000u | 2, 31 | 31 << 13, 0, 5u << 6, kMips | 3u << 9},
       32,
       32,
       1,
       61,
       6,
       true,
       false,
       false},
      {"stacked array",
       {Word0(2, true), 0x00100000u | 1u << 10 | 32, 63 | 63 << 13 | 3u << 26, 0, 6u << 6,
        kMips | 1u << 9},
       64,
       64,
       4,
       10,
       1,
       false,
       true,
       true},
      {"3D",
       {Word0(1, true), 0x00100000u | 36, 15 | 15 << 11 | 7u << 22, 0, 0, 2u << 9},
       16,
       16,
       8,
       41,
       1,
       false,
       true,
       false},
  };
  for (const auto& c : cases) {
    const GuestTexture* texture = InitTextureFromFetch(c.fetch, kObject);
    ASSERT_NE(texture, nullptr) << c.what;
    EXPECT_TRUE(texture->prepared) << c.what;
    EXPECT_EQ(texture->width, c.width) << c.what;
    EXPECT_EQ(texture->height, c.height) << c.what;
    EXPECT_EQ(texture->layers, c.layers) << c.what;
    EXPECT_EQ(texture->host_format, c.host_format) << c.what;
    EXPECT_EQ(texture->mip_levels, c.mip_levels) << c.what;
    EXPECT_EQ(texture->cube, c.cube) << c.what;
    EXPECT_EQ(texture->array_or_3d, c.array_or_3d) << c.what;
    EXPECT_EQ(texture->stacked, c.stacked) << c.what;
    // A new record is only a description: it has no resource or views yet, and dirty asks for the
    // first upload.
    EXPECT_TRUE(texture->dirty) << c.what;
    EXPECT_EQ(texture->host_scale, 1u) << c.what;
    EXPECT_EQ(texture->view_index, kNoDescriptor) << c.what;
    EXPECT_EQ(texture->second_view_index, kNoDescriptor) << c.what;
    EXPECT_FALSE(texture->resource) << c.what;
  }
}

TEST_F(TextureRecordsTest, UndrawableRecordsAreReportedOnceWithinTheSharedBudget) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  const TextureFetch unsupported = Fetch2D(7, 64, 32);
  const GuestTexture* texture = InitTextureFromFetch(unsupported, kObject);
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->prepared);
  // Format 7 can be described but has no host format, so the record is prepared with host_format
  // 0. Keeping it is what stops the second call from logging again.
  EXPECT_EQ(texture->host_format, 0u);
  EXPECT_EQ(InitTextureFromFetch(unsupported, kObject), texture);
  EXPECT_EQ(log.Find("Native renderer: texture 40001000 format 7 (64x32) unsupported").size(), 1u);

  // Linear, narrower than its pitch says it is wide: the runtime cannot describe it.
  const TextureFetch too_narrow = {Word0(1, false), 0x00300006, 63 | 7 << 13, 0, 0, 1u << 9};
  // A pitch of 1 is 32 texels, less than the width of 64. The record is kept with prepared false,
  // and the message shows words 0 to 2, the last being 63 | 7 << 13 = 0000E03F.
  const GuestTexture* unknown = InitTextureFromFetch(too_narrow, 0);
  ASSERT_NE(unknown, nullptr);
  EXPECT_FALSE(unknown->prepared);
  EXPECT_TRUE(
      log.Contains("Native renderer: texture 00000000 fetch constant not understood "
                   "(00400002 00300006 0000E03F)"));

  // Two new formats would each give a warning, but one unit is left: the first takes it, the
  // second stays silent and the budget stops at 0. The log is cleared so that the earlier message
  // for format 7 is not counted.
  WarningBudget() = 1;
  log.Clear();
  EXPECT_NE(InitTextureFromFetch(Fetch2D(16, 64, 64), 0), nullptr);
  EXPECT_NE(InitTextureFromFetch(Fetch2D(17, 64, 64), 0), nullptr);
  EXPECT_EQ(log.Find("unsupported").size(), 1u) << "the budget's last unit";
  EXPECT_EQ(WarningBudget().load(), 0u);
}

TEST_F(TextureRecordsTest, DumpFrameMinusSevenMakesTexturesOneTexelSmaller) {
  // Each side loses one texel, so 64 x 32 becomes 63 x 31.
  DumpFrameSetting() = -7;
  const GuestTexture* texture = InitTextureFromFetch(Fetch2D(6, 64, 32), 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 63u);
  EXPECT_EQ(texture->height, 31u);
}

TEST(TextureComponentMappingTest, SwizzleThroughTheFormatsChannels) {
  // Selectors for x, y, z and w in bits 1 to 12 of word 3.
  const auto swizzle = [](std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
    // swizzle(3, 2, 1, 0) is (3 | 16 | 64) << 1 = 0xA6.
    return (x | y << 3 | z << 6 | w << 9) << 1;
  };
  const auto mapping = [](std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
    // The Direct3D 12 encoding: 0 to 3 pick a component, 4 is constant 0, 5 is constant 1, and bit
    // 12 is set in every valid mapping.
    return 0x1000 | x | y << 3 | z << 6 | w << 9;
  };
  // Selectors 6 and 7 act as 4 and 5. On a resolve target a component selector gives way to its
  // own position, while constants stay: (4, 5, 0, 1) becomes (4, 5, 2, 3). For the other formats a
  // selector is looked up in the format's channels, so format 2 answers 0 for all four.
  const struct {
    std::uint32_t format;
    bool resolve_target;
    std::uint32_t word3;
    std::uint32_t expected;
  } cases[] = {
      {6, false, swizzle(3, 2, 1, 0), mapping(3, 2, 1, 0)},
      {6, true, swizzle(3, 2, 1, 0), mapping(0, 1, 2, 3)},
      {6, false, swizzle(4, 5, 6, 7), mapping(4, 5, 4, 5)},
      {6, true, swizzle(4, 5, 0, 1), mapping(4, 5, 2, 3)},
      {2, false, swizzle(0, 1, 2, 3), mapping(0, 0, 0, 0)},
      {15, false, swizzle(0, 1, 2, 3), mapping(2, 1, 0, 3)},
      {4, false, swizzle(0, 1, 2, 3), mapping(2, 1, 0, 2)},
      {10, false, swizzle(3, 2, 1, 0), mapping(1, 1, 1, 0)},
  };
  for (const auto& c : cases) {
    GuestTexture texture;
    texture.prepared = true;
    texture.info.format = static_cast<rex::graphics::xenos::TextureFormat>(c.format);
    texture.resolve_target = c.resolve_target;
    texture.fetch.dword_3 = c.word3 | 0xFFFFE001;  // other fields set around the swizzle
    EXPECT_EQ(TextureComponentMapping(texture), c.expected)
        << "format " << c.format << " resolve " << c.resolve_target;
  }
  // 5768 is 0x1688, the same as mapping(0, 1, 2, 3), which leaves the components in place.
  EXPECT_EQ(TextureComponentMapping(GuestTexture{}), 5768u) << "not prepared";
}

}  // namespace
}  // namespace tw::native
