// Reading replacement images: any PNG (8- or 16-bit, palette, grey, with or without alpha,
// interlaced or not) to 8-bit RGBA with straight alpha, without gamma correction. libpng's
// errors come back as text; nothing is thrown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tw::native::texrep {

// The largest side a replacement image may have: Direct3D 12's limit for a 2D texture.
inline constexpr std::uint32_t kMaxImageSide = 16384;

struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4 bytes, R, G, B, A, rows packed
};

// Decodes the PNG file at path; false, with the reason in error, when it cannot be read, is not
// a PNG, is damaged or truncated, or has a side above max_side.
bool DecodePngFile(const std::filesystem::path& path, PngImage& image, std::string& error,
                   std::uint32_t max_side = kMaxImageSide);

// The same for PNG bytes in memory.
bool DecodePng(std::span<const std::uint8_t> bytes, PngImage& image, std::string& error,
               std::uint32_t max_side = kMaxImageSide);

}  // namespace tw::native::texrep
