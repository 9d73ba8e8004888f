// PNG files made in code for the texture replacement tests and the fuzzer's seed corpus.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tw::native::testing {

struct PngFixture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int colour_type =
      6;              // libpng's PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int bit_depth = 8;  // 1, 2, 4, 8 or 16 as the colour type allows
  bool interlaced = false;
  // Row by row, each pixel's channels (palette images: the index); one value per sample of
  // bit_depth bits.
  std::vector<std::uint16_t> samples;
  std::vector<std::array<std::uint8_t, 3>> palette;
  // tRNS: the palette entries' alpha, or the one transparent grey or RGB value.
  std::vector<std::uint16_t> transparent;
};

std::vector<std::uint8_t> EncodePng(const PngFixture& fixture);

// An 8-bit RGBA image (width x height x 4 bytes).
std::vector<std::uint8_t> EncodeRgbaPng(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba);

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A copy of a PNG file with its IHDR size changed and the chunk's CRC made valid again.
std::vector<std::uint8_t> WithHeaderSize(std::vector<std::uint8_t> png, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace tw::native::testing
