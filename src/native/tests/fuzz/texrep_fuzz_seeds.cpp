// Writes PNG files of each colour type, bit depth and interlacing into the folder given as
// argument.
#include <iostream>
#include <string>

#include "png_fixture.h"

using tw::native::testing::EncodePng;
using tw::native::testing::PngFixture;
using tw::native::testing::WriteBytes;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: texrep_fuzz_seeds FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  struct Seed {
    const char* name;
    int colour_type;
    int bit_depth;
    bool interlaced;
    int channels;
  } seeds[] = {
      {"rgba8.png", 6, 8, false, 4},    {"rgba16.png", 6, 16, false, 4},
      {"rgb8.png", 2, 8, true, 3},      {"grey16.png", 0, 16, false, 1},
      {"grey1.png", 0, 1, false, 1},    {"grey_alpha8.png", 4, 8, true, 2},
      {"palette4.png", 3, 4, false, 1}, {"palette8.png", 3, 8, true, 1},
  };
  // Width and height are the same for each seed, so the files differ in format and not in size. 13
  // samples take 13 bits at depth 1 and 52 bits at depth 4, so those rows end inside a byte.
  for (const Seed& seed : seeds) {
    PngFixture fixture;
    fixture.width = 13;
    fixture.height = 7;
    fixture.colour_type = seed.colour_type;
    fixture.bit_depth = seed.bit_depth;
    fixture.interlaced = seed.interlaced;
    const std::uint32_t max = (1u << seed.bit_depth) - 1;
    for (std::uint32_t i = 0; i < 13u * 7 * seed.channels; ++i) {
      // The modulus is a power of two and the multiplier is odd, so the samples take each value of
      // the depth once before they repeat. At depth 4 the result is i % 16, and the 91 samples of
      // palette4.png use all 16 indices.
      fixture.samples.push_back(static_cast<std::uint16_t>(i * 2654435761u % (max + 1)));
    }
    // Samples of colour type 3 are palette indices up to max, so the palette needs max + 1
    // entries. Red wraps at 256: entry 17 gets 272 - 256 = 16.
    if (seed.colour_type == 3) {
      for (std::uint32_t i = 0; i <= max; ++i) {
        fixture.palette.push_back({static_cast<std::uint8_t>(i * 16),
                                   static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7)});
        fixture.transparent.push_back(static_cast<std::uint16_t>(i * 9));
      }
    }
    WriteBytes(folder + "/" + seed.name, EncodePng(fixture));
  }
  return 0;
}
