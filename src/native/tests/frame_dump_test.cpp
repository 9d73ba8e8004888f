// Frame dumps without a device: which frames are dumped, the trigger file, and the image files'
// bytes.
#include "native_renderer/frame_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "log_capture.h"
#include "native_renderer/dump_images.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;

TEST(FrameDumpDecision, SettingAndTriggerChooseTheFrame) {
  struct Case {
    std::uint32_t frame;
    std::int32_t dump_frame;
    std::uint32_t trigger_frame;
    bool now;
    bool next;
  };
  const Case cases[] = {
      {99, 100, 0, false, true},    // frame 100's draws are recorded
      {100, 100, 0, true, false},   // and its swap writes the files
      {101, 100, 0, false, false},  //
      {0, 0, 0, false, false},      // 0 is off, even at frame 0
      {0, -1, 0, false, false},     // negative is off
      {std::uint32_t(-1), -1, 0, false, false},
      {60, 0, 61, false, true},  // a trigger seen at frame 60 dumps frame 61
      {61, 0, 61, true, false},
      {90, 0, 61, false, false},  // a spent trigger asks for nothing more
      {61, 61, 61, true, false},  // both asking for one frame dump it once
      {std::uint32_t(-1), 0, 0, false, false},
  };
  for (const Case& c : cases) {
    const DumpDecision decision = DecideDump(c.frame, c.dump_frame, c.trigger_frame);
    EXPECT_EQ(decision.now, c.now) << c.frame << " " << c.dump_frame << " " << c.trigger_frame;
    EXPECT_EQ(decision.next, c.next) << c.frame << " " << c.dump_frame << " " << c.trigger_frame;
  }
}

class DumpTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = fs::temp_directory_path() / ("tw_dump_trigger_" + std::to_string(::getpid()));
    fs::create_directories(logs_);
    rex::test::LogCapture::Get().Clear();
  }
  void TearDown() override { fs::remove_all(logs_); }
  fs::path Trigger() const { return logs_ / "native_dump.trigger"; }

  fs::path logs_;
};

TEST_F(DumpTriggerTest, IsLookedForEveryThirtyFramesAndDeleted) {
  EXPECT_EQ(TakeDumpTrigger(logs_, 60), 0u);  // no file
  std::ofstream(Trigger()).put('x');
  EXPECT_EQ(TakeDumpTrigger(logs_, 61), 0u);  // not a multiple of 30: not looked at
  EXPECT_TRUE(fs::exists(Trigger()));
  EXPECT_EQ(TakeDumpTrigger(logs_, 90), 91u);
  EXPECT_FALSE(fs::exists(Trigger()));
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Native renderer: dump trigger seen, dumping frame 91"));
  EXPECT_EQ(TakeDumpTrigger(logs_, 120), 0u);  // taken once
}

// A trigger that cannot be deleted would start a dump every 30 frames: it arms nothing, and
// says so once. (A folder of that name that is not empty cannot be removed, even by root.)
TEST_F(DumpTriggerTest, AnUndeletableTriggerArmsNothingAndIsLoggedOnce) {
  fs::create_directories(Trigger() / "inside");
  EXPECT_EQ(TakeDumpTrigger(logs_, 30), 0u);
  EXPECT_EQ(TakeDumpTrigger(logs_, 60), 0u);
  EXPECT_TRUE(fs::exists(Trigger()));
  EXPECT_EQ(rex::test::LogCapture::Get().Find("cannot be deleted").size(), 1u);
  EXPECT_FALSE(rex::test::LogCapture::Get().Contains("dumping frame"));
}

std::uint16_t Half(float value) {
  // Exact for the values used here (normal halves and infinities).
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000;
  if (std::isinf(value)) return static_cast<std::uint16_t>(sign | 0x7C00);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  return static_cast<std::uint16_t>(sign | exponent << 10 | (bits >> 13 & 0x3FF));
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A 3 x 2 image with a row pitch of 256 and padding bytes that must not show, in every format.
TEST(DumpImageFiles, PpmOfThreeByTwoIsExact) {
  const std::string header = "P6\n3 2\n255\n";
  struct Case {
    DXGI_FORMAT format;
    std::vector<std::uint8_t> pixels;  // 6 pixels, packed
    std::vector<std::uint8_t> rgb;
  };
  std::vector<std::uint8_t> rgba8, bgra8, r8, r32, rgba16;
  std::vector<std::uint8_t> expected_rgba8, expected_bgra8, expected_r8, expected_r32,
      expected_rgba16;
  for (std::uint8_t i = 0; i < 6; ++i) {
    const std::uint8_t r = 10 * i + 1, g = 10 * i + 2, b = 10 * i + 3;
    rgba8.insert(rgba8.end(), {r, g, b, 0xEE});
    expected_rgba8.insert(expected_rgba8.end(), {r, g, b});
    bgra8.insert(bgra8.end(), {b, g, r, 0xEE});
    expected_bgra8.insert(expected_bgra8.end(), {r, g, b});
    r8.push_back(r);
    expected_r8.insert(expected_r8.end(), {r, r, r});
  }
  // Floats: in range, above 1, negative, NaN (written as 0), infinity, and 0.5 (127).
  const float floats[6] = {0.25f,
                           2.0f,
                           -1.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           0.5f};
  const std::uint8_t float_bytes[6] = {63, 255, 0, 0, 255, 127};
  for (int i = 0; i < 6; ++i) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&floats[i]);
    r32.insert(r32.end(), raw, raw + 4);
    expected_r32.insert(expected_r32.end(), {float_bytes[i], float_bytes[i], float_bytes[i]});
  }
  // Halves: 2.0, -1.0 and infinity in one pixel; NaN, 0.5 and the smallest subnormal in the next;
  // exponent 31 is 1e9 with its sign whatever the mantissa, so NaNs are bright or dark.
  const std::uint16_t halves[6][4] = {
      {Half(2.0f), Half(-1.0f), Half(std::numeric_limits<float>::infinity()), 0},
      {0x7E00, Half(0.5f), 0x0001, 0},
      {Half(0.25f), Half(1.0f), Half(-std::numeric_limits<float>::infinity()), 0},
      {0xFE00, 0x7C01, 0xFFFF, 0},
      {Half(0.75f), 0, 0, 0},
      {0x3C01, 0, 0, 0}};  // just above 1
  const std::uint8_t half_bytes[6][3] = {{255, 0, 255}, {255, 127, 0}, {63, 255, 0},
                                         {0, 255, 0},   {191, 0, 0},   {255, 0, 0}};
  for (int i = 0; i < 6; ++i) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(halves[i]);
    rgba16.insert(rgba16.end(), raw, raw + 8);
    expected_rgba16.insert(expected_rgba16.end(), half_bytes[i], half_bytes[i] + 3);
  }
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, rgba8, expected_rgba8},
      {DXGI_FORMAT_B8G8R8A8_UNORM, bgra8, expected_bgra8},
      {DXGI_FORMAT_R8_UNORM, r8, expected_r8},
      {DXGI_FORMAT_R32_FLOAT, r32, expected_r32},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, rgba16, expected_rgba16},
  };
  for (const Case& c : cases) {
    const std::uint32_t pixel = DumpBytesPerPixel(c.format);
    ASSERT_EQ(DumpRowPitch(3, c.format), 256u);
    std::vector<std::uint8_t> rows(512, 0xAB);
    std::memcpy(rows.data(), c.pixels.data(), 3 * pixel);
    std::memcpy(rows.data() + 256, c.pixels.data() + 3 * pixel, 3 * pixel);
    std::vector<std::uint8_t> expected = Bytes(header);
    expected.insert(expected.end(), c.rgb.begin(), c.rgb.end());
    EXPECT_EQ(PpmFile(rows.data(), 3, 2, 256, c.format), expected) << c.format;
    if (DumpWritesRaw(c.format)) {
      EXPECT_EQ(RawFile(rows.data(), 3, 2, 256, c.format), c.pixels) << c.format;
    }
  }
}

TEST(DumpImageFiles, FormatsAndRowPitches) {
  struct Case {
    DXGI_FORMAT format;
    std::uint32_t width;
    std::uint32_t bytes_per_pixel;
    std::uint64_t row_pitch;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, 1281, 4, 5376},  // 5124 rounded up
      {DXGI_FORMAT_R8G8B8A8_UNORM, 64, 4, 256},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 33, 8, 512},
      {DXGI_FORMAT_R8_UNORM, 257, 1, 512},
      {DXGI_FORMAT_R32_FLOAT, 1, 4, 256},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 65, 4, 512},
      {DXGI_FORMAT_R16G16_FLOAT, 100, 0, 0},  // not captured
      {DXGI_FORMAT_R10G10B10A2_UNORM, 100, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DumpBytesPerPixel(c.format), c.bytes_per_pixel) << c.format;
    if (c.bytes_per_pixel != 0) {
      EXPECT_EQ(DumpRowPitch(c.width, c.format), c.row_pitch);
    }
  }
  EXPECT_FALSE(DumpWritesRaw(DXGI_FORMAT_R8G8B8A8_UNORM));
}

}  // namespace
}  // namespace tw::native
