/*
 * Builds PNG files in memory with the fixture helpers, decodes them with DecodePng or
 * DecodePngFile and compares the result with RGBA bytes written out by hand. Valid files cover the
 * colour types, bit depths, transparency and interlacing. Damaged ones start from a good file with
 * bytes changed, cut off or given a new header size, and must leave an empty image and an error
 * text.
 */
#include "native_texrep/png_decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "png_fixture.h"

namespace tw::native::texrep {
namespace {

using testing::EncodePng;
using testing::EncodeRgbaPng;
using testing::PngFixture;
using testing::WithHeaderSize;
using Bytes = std::vector<std::uint8_t>;

// The samples come in row order with a pixel's channels together. Palette, transparency and
// interlacing keep their defaults, so a test that needs them sets them on the returned fixture.
PngFixture Fixture(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth,
                   std::vector<std::uint16_t> samples) {
  PngFixture fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.colour_type = colour_type;
  fixture.bit_depth = bit_depth;
  fixture.samples = std::move(samples);
  return fixture;
}

// Samples narrower than 8 bits are scaled to the full range: the 4-bit levels 5 and 9 become 5 *
// 17 = 85 and 9 * 17 = 153. 16-bit samples are scaled and rounded, not cut to their high byte:
// 0xFF00 gives 254 and 0x00FF gives 1, where the high bytes would be 255 and 0.
TEST(PngDecodeTest, EveryColourTypeBecomesStraightRgba8WithoutGamma) {
  PngFixture palette = Fixture(3, 1, 3, 2, {0, 1, 2});
  palette.palette = {{10, 20, 30}, {200, 100, 50}, {1, 2, 3}};
  palette.transparent = {255, 128};  // the third entry has no alpha of its own: opaque
  // The transparent level is given at the file's own depth: it matches the sample 5, which the
  // decoder shows as 85 with alpha 0.
  PngFixture grey_key = Fixture(2, 1, 0, 4, {5, 9});
  grey_key.transparent = {5};
  PngFixture rgb_key = Fixture(2, 1, 2, 8, {1, 2, 3, 4, 5, 6});
  rgb_key.transparent = {4, 5, 6};
  struct Case {
    const char* name;
    PngFixture fixture;
    Bytes rgba;
  } cases[] = {
      {"RGBA 8",
       Fixture(2, 1, 6, 8, {1, 2, 3, 4, 250, 251, 252, 0}),
       {1, 2, 3, 4, 250, 251, 252, 0}},
      {"RGB 8", Fixture(2, 1, 2, 8, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
      // The simplified reader's gamma handling turns 0x8080 into 186.
      {"grey 16",
       Fixture(3, 1, 0, 16, {0x8080, 0xFFFF, 0x0000}),
       {128, 128, 128, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey 8", Fixture(1, 1, 0, 8, {0x80}), {128, 128, 128, 255}},
      {"grey 1", Fixture(2, 1, 0, 1, {0, 1}), {0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey + alpha 8", Fixture(1, 1, 4, 8, {7, 99}), {7, 7, 7, 99}},
      {"RGBA 16", Fixture(1, 1, 6, 16, {0x1234, 0xFF00, 0x00FF, 0x8080}), {18, 254, 1, 128}},
      {"palette 2-bit with alpha", palette, {10, 20, 30, 255, 200, 100, 50, 128, 1, 2, 3, 255}},
      {"grey 4-bit with a transparent level", grey_key, {85, 85, 85, 0, 153, 153, 153, 255}},
      {"RGB with a transparent colour", rgb_key, {1, 2, 3, 255, 4, 5, 6, 0}},
  };
  for (const Case& c : cases) {
    PngImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(EncodePng(c.fixture), image, error)) << c.name << ": " << error;
    EXPECT_EQ(image.width, c.fixture.width) << c.name;
    EXPECT_EQ(image.height, c.fixture.height) << c.name;
    EXPECT_EQ(image.pixels, c.rgba) << c.name;
  }
}

// The sides 13 and 11 are not multiples of Adam7's 8 x 8 pattern, so the passes end in partial
// blocks at the right and bottom edges.
TEST(PngDecodeTest, InterlacedImagesMatchTheirProgressiveForm) {
  PngFixture fixture = Fixture(13, 11, 6, 8, {});
  for (std::uint32_t i = 0; i < 13 * 11 * 4; ++i) {
    // 37 is odd, so the values repeat only after 256 samples, and a misplaced pixel shows up as a
    // difference.
    fixture.samples.push_back(static_cast<std::uint16_t>(i * 37 % 256));
  }
  PngImage progressive;
  PngImage interlaced;
  std::string error;
  ASSERT_TRUE(DecodePng(EncodePng(fixture), progressive, error)) << error;
  fixture.interlaced = true;
  const Bytes file = EncodePng(fixture);
  // The interlace method is the last of IHDR's 13 data bytes, which start at offset 16. Without
  // this check two progressive files could be compared and pass.
  ASSERT_EQ(file[28], 1) << "the fixture is interlaced";
  ASSERT_TRUE(DecodePng(file, interlaced, error)) << error;
  EXPECT_EQ(interlaced.pixels, progressive.pixels);
  // Pins the actual values, since two equally wrong decodes would still match each other: the
  // eighth sample is 7 * 37 = 259, which wraps to 3.
  EXPECT_EQ(Bytes(progressive.pixels.begin(), progressive.pixels.begin() + 8),
            (Bytes{0, 37, 74, 111, 148, 185, 222, 3}));
}

TEST(PngDecodeTest, DamagedTruncatedForeignAndOversizedFilesAreRefused) {
  const Bytes good = EncodeRgbaPng(4, 4, Bytes(64, 0x7F));
  Bytes bad_crc = good;
  bad_crc[29] ^= 0xFF;  // IHDR's CRC
  Bytes bad_data = good;
  // Counted from the end, IEND takes 12 bytes and the image chunk's CRC 4, so this hits the last
  // four data bytes. The CRC is not redone.
  bad_data[good.size() - 20] ^= 0x55;  // inside the compressed image data
  // The widest image allowed is read; one texel more is refused by libpng's limits, and so is a
  // header whose byte size does not fit in 32 bits (the image is never allocated).
  const Bytes widest = EncodeRgbaPng(kMaxImageSide, 1, Bytes(kMaxImageSide * 4, 1));
  PngImage image;
  std::string error;
  // Shows that the limit itself is accepted, so the too wide case below fails for its one extra
  // texel alone.
  ASSERT_TRUE(DecodePng(widest, image, error)) << error;
  EXPECT_EQ(image.pixels.size(), kMaxImageSide * 4u);

  // WithHeaderSize makes the header's CRC valid again, so the size cases are not refused for a bad
  // checksum.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
      {"signature only", Bytes(good.begin(), good.begin() + 8)},
      {"cut in the image data", Bytes(good.begin(), good.begin() + good.size() - 30)},
      {"cut before the end chunk", Bytes(good.begin(), good.end() - 12)},
      {"header CRC", bad_crc},
      {"image data", bad_data},
      {"100000 x 100000", WithHeaderSize(good, 100000, 100000)},
      {"too wide", WithHeaderSize(widest, kMaxImageSide + 1, 1)},
      {"too tall", WithHeaderSize(good, 4, kMaxImageSide + 1)},
      {"zero wide", WithHeaderSize(good, 0, 4)},
  };
  for (const Case& c : cases) {
    // A stale width and a cleared error make the checks below prove that the failing call itself
    // reset the image and wrote a message.
    image.width = 99;
    error.clear();
    EXPECT_FALSE(DecodePng(c.bytes, image, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(image.width, 0u) << c.name;
    EXPECT_TRUE(image.pixels.empty()) << c.name;
  }
}

TEST(PngDecodeTest, Files) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path folder =
      ::testing::TempDir() + "png_decode_files_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  testing::WriteBytes(folder / "a.png", EncodeRgbaPng(1, 2, {1, 2, 3, 4, 5, 6, 7, 8}));
  PngImage image;
  std::string error;
  ASSERT_TRUE(DecodePngFile(folder / "a.png", image, error)) << error;
  EXPECT_EQ(image.pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(DecodePngFile(folder / "missing.png", image, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  // The path exists here, so this is another failure than the missing file above.
  EXPECT_FALSE(DecodePngFile(folder, image, error)) << "a folder";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tw::native::texrep
