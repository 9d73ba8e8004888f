// Any bytes as a replacement image: the PNG decode, compositing it as an overlay over a guest
// image (of a size taken from the input's length, texels from its bytes), and its mip chain must
// neither crash nor read or write out of bounds, and every level must have the size it claims.
// The same bytes also go through the CPU texture decoder as a guest texture whose decoder, size
// and pitch come from the first bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "native_renderer/texture_decode.h"
#include "native_texrep.h"
#include "native_texrep/png_decode.h"

namespace {

// Larger images only take longer; the limit itself is a constant the unit tests cover.
constexpr std::uint32_t kMaxSide = 1024;

struct Header {
  std::uint32_t decoder;
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t pitch;
};

Header ReadHeader(const std::uint8_t* data, std::size_t size) {
  std::uint8_t b[6] = {};
  for (std::size_t i = 0; i < 6 && i < size; ++i) b[i] = data[i];
  return {b[0] % 7u, 1u + (b[1] | (b[2] & 1u) << 8), 1u + (b[3] | (b[2] >> 1 & 1u) << 8),
          std::uint64_t{b[4]} | std::uint64_t{b[5]} << 8};
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Header header = ReadHeader(data, size);
  const std::size_t skip = size < 6 ? size : 6;
  std::vector<std::uint8_t> guest;
  const bool decoded = tw::native::DecodeLinearToRgba8(
      header.decoder, data + skip, size - skip, header.pitch, header.width, header.height, guest);
  Check(!decoded || guest.size() == std::uint64_t{header.width} * header.height * 4);

  tw::native::texrep::PngImage png;
  std::string error;
  if (!tw::native::texrep::DecodePng(std::span(data, size), png, error, kMaxSide)) return 0;
  Check(png.width != 0 && png.height != 0 && png.width <= kMaxSide && png.height <= kMaxSide);
  Check(png.pixels.size() == std::uint64_t{png.width} * png.height * 4);
  const std::uint32_t guest_width = 1 + size % 61;
  const std::uint32_t guest_height = 1 + size / 61 % 47;
  guest.resize(std::size_t{guest_width} * guest_height * 4);
  for (std::size_t i = 0; i < guest.size(); ++i) guest[i] = data[i % size];
  tw::native::texrep::CompositeOverlay(guest.data(), guest_width, guest_height, png.pixels.data(),
                                       png.width, png.height);
  tw::native::texrep::Replacement image;
  image.width = png.width;
  image.height = png.height;
  image.levels.push_back(std::move(png.pixels));
  tw::native::texrep::BuildMipChain(image);
  for (std::size_t level = 0; level < image.levels.size(); ++level) {
    const std::uint64_t w = std::max<std::uint32_t>(1, image.width >> level);
    const std::uint64_t h = std::max<std::uint32_t>(1, image.height >> level);
    Check(image.levels[level].size() == w * h * 4);
  }
  const std::vector<std::uint8_t>& last = image.levels.back();
  Check(last.size() == 4);
  return 0;
}
