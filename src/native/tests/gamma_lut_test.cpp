/*
 * Sends register writes to a gamma table and compares the state they leave: entries, position, and
 * counters. Apply starts from a fresh table, so the expected counters are totals from zero. An
 * entry packs three 10-bit components, with red from bit 20, green from bit 10 and blue from bit
 * 0. The index register picks the entry, sequential writes fill its components one by one, and a
 * 30-bit write sets them together. The last test covers the packing of a display size.
 */
#include "native_graphics_system/gamma_lut.h"

#include <gtest/gtest.h>

#include <vector>

#include "native_graphics_system/video_mode.h"

namespace tw::native {
namespace {

struct Write {
  std::uint32_t index;
  std::uint32_t value;
};

// Replays the writes in order, because the index, mask and mode registers decide what a later
// colour write does.
GammaLut Apply(const std::vector<Write>& writes) {
  GammaLut lut;
  for (const Write& w : writes) WriteGammaLutRegister(lut, w.index, w.value);
  return lut;
}

constexpr std::uint32_t kMode = 0x1921, kIndex = 0x1922, kSequential = 0x1923, kPwl = 0x1924,
                        k30Bit = 0x1925, kMask = 0x1927;

TEST(GammaLutTest, StartsAsTheIdentityRamp) {
  const GammaLut lut;
  EXPECT_EQ(lut.entries[0], 0u);
  EXPECT_EQ(lut.entries[255], 1023u | 1023u << 10 | 1023u << 20);
  // Integer division drops the fraction: 128 * 1023 / 255 is 513.5, stored as 513.
  EXPECT_EQ(lut.entries[128], 513u | 513u << 10 | 513u << 20);  // floor(128 * 1023 / 255)
  EXPECT_EQ(lut.write_enable_mask, 7u);
  EXPECT_EQ(lut.version, 0u);
}

TEST(GammaLutTest, RegisterWrites) {
  // The state expected after the writes. Where entry 1 is untouched it keeps its ramp value, 1 *
  // 1023 / 255 = 4 in each component; multiplying by 0x100401 copies the 4 to bits 0, 10 and 20. A
  // sequential write carries its component from bit 6 up, hence 100 << 6 for 100.
  struct Case {
    const char* what;
    std::vector<Write> writes;
    std::uint32_t entry0;
    std::uint32_t entry1;
    std::uint32_t index;
    std::uint32_t component;
    // Rises by one for a write that alters the table, so three sequential writes that each change
    // a component give 3, while ignored or repeated values add nothing.
    std::uint32_t version;
    std::uint32_t register_writes;
  } cases[] = {
      {"three sequential writes fill red, green, blue of entry 0",
       {{kIndex, 0}, {kSequential, 100 << 6}, {kSequential, 200 << 6}, {kSequential, 300 << 6}},
       100u << 20 | 200u << 10 | 300u,
       1u * 1023 / 255 * 0x100401,
       1,
       0,
       3,
       4},
      {"mask 4 lets only the red write land, the index still advances",
       {{kMask, 4},
        {kIndex, 0},
        {kSequential, 100 << 6},
        {kSequential, 200 << 6},
        {kSequential, 300 << 6}},
       100u << 20,
       1u * 1023 / 255 * 0x100401,
       1,
       0,
       1,
       5},
      {"mode bit 0 ignores colour writes but counts them",
       {{kMode, 1}, {kIndex, 0}, {kSequential, 100 << 6}, {k30Bit, 0x3FFFFFFF}},
       0,
       1u * 1023 / 255 * 0x100401,
       0,
       0,
       0,
       4},
      {"a 30-bit write with mask 0 only advances the index",
       {{kMask, 0}, {kIndex, 0}, {k30Bit, 0x3FFFFFFF}},
       0,
       1u * 1023 / 255 * 0x100401,
       1,
       0,
       0,
       3},
      {"a 30-bit write with mask 5 keeps green",
       {{kMask, 5}, {kIndex, 1}, {k30Bit, 0x3FFFFFFF}},
       0,
       0x3FF003FFu | (4u << 10),
       2,
       0,
       1,
       3},
      {"the same values again do not change the version",
       {{kIndex, 0}, {k30Bit, 7}, {kIndex, 0}, {k30Bit, 7}},
       7,
       1u * 1023 / 255 * 0x100401,
       1,
       0,
       1,
       4},
      {"the index wraps and selects with its low byte",
       {{kIndex, 0x1FF}, {k30Bit, 0}},
       0,
       1u * 1023 / 255 * 0x100401,
       0,
       0,
       1,
       2},
      {"PWL data is only counted",
       {{kPwl, 5}, {0x1926, 9}},
       0,
       1u * 1023 / 255 * 0x100401,
       0,
       0,
       0,
       2},
  };
  for (const Case& c : cases) {
    const GammaLut lut = Apply(c.writes);
    EXPECT_EQ(lut.entries[0], c.entry0) << c.what;
    EXPECT_EQ(lut.entries[1], c.entry1) << c.what;
    EXPECT_EQ(lut.index, c.index) << c.what;
    EXPECT_EQ(lut.component, c.component) << c.what;
    EXPECT_EQ(lut.version, c.version) << c.what;
    EXPECT_EQ(lut.register_writes, c.register_writes) << c.what;
  }
  EXPECT_EQ(Apply({{kPwl, 1}, {kPwl, 2}}).pwl_writes, 2u);
}

TEST(GammaLutTest, DisplaySizeRegisterClampsEachSide) {
  // The width goes into the upper 16 bits and the height into the lower: 1280 is 0x500 and 720 is
  // 0x2D0. A side above 4095 becomes 0xFFF.
  EXPECT_EQ(DisplaySizeRegister(1280, 720), 0x050002D0u);
  EXPECT_EQ(DisplaySizeRegister(5000, 720) >> 16, 0x0FFFu);
  EXPECT_EQ(DisplaySizeRegister(4095, 9000), 0x0FFF0FFFu);
}

}  // namespace
}  // namespace tw::native
