/*
 * Encodes a PngFixture into PNG bytes with libpng, writing to a vector instead of a file.
 * EncodePng first packs the samples into rows, then has libpng write header, palette, transparency
 * and rows in one go, and throws if libpng reports an error. WithHeaderSize works on finished
 * bytes and can make headers that disagree with the image data.
 */
#include "png_fixture.h"

#include <png.h>
#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace tw::native::testing {
namespace {

// libpng calls this for each piece of output; the io pointer is the vector that EncodePng passed
// to png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Has to be given although a vector needs no flushing: with a null callback libpng falls back to
// its own, which treats the io pointer as a FILE.
void Flush(png_structp) {}

// Grey and palette images fall to the default of one sample per pixel.
int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// The rows in PNG's packing: samples below 8 bits from the most significant bit, 16-bit ones
// big-endian.
std::vector<std::vector<std::uint8_t>> PackRows(const PngFixture& f) {
  const std::size_t per_row = std::size_t{f.width} * Channels(f.colour_type);
  std::vector<std::vector<std::uint8_t>> rows(f.height);
  for (std::uint32_t y = 0; y < f.height; ++y) {
    std::vector<std::uint8_t>& row = rows[y];
    // Rounds up to whole bytes, as each PNG row starts on a byte: three 2-bit samples take 6 bits,
    // so one byte. The zero fill matters because narrow samples are combined with OR.
    row.assign((per_row * f.bit_depth + 7) / 8, 0);
    for (std::size_t i = 0; i < per_row; ++i) {
      // Too few samples throw std::out_of_range here, before EncodePng has created any libpng
      // structure. Extra samples are ignored.
      const std::uint16_t v = f.samples.at(y * per_row + i);
      if (f.bit_depth == 16) {
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(v);
      } else {
        const std::size_t bit = i * f.bit_depth;
        // The 2-bit samples 0, 1, 2 are shifted by 6, 4 and 2 and give 0x18; at 8 bits the shift
        // is 0. A sample must fit its bit depth, or it runs into its neighbour's bits.
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - f.bit_depth - bit % 8));
      }
    }
  }
  return rows;
}

bool Write(png_structp png, png_infop info, const PngFixture& f,
           std::vector<std::vector<std::uint8_t>>& rows) {
  // libpng reports an error by jumping back to this point, where setjmp then returns nonzero.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, f.width, f.height, f.bit_depth, f.colour_type,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const auto& entry : f.palette) palette.push_back({entry[0], entry[1], entry[2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  std::vector<png_byte> alphas;
  png_color_16 key = {};
  if (!f.transparent.empty()) {
    if (f.colour_type == PNG_COLOR_TYPE_PALETTE) {
      for (std::uint16_t a : f.transparent) alphas.push_back(static_cast<png_byte>(a));
      // The list may be shorter than the palette; the entries past its end are opaque.
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else {
      // Grey and red both take the first value, as libpng writes only the fields that the colour
      // type uses.
      key.gray = f.transparent[0];
      key.red = f.transparent[0];
      key.green = f.transparent.size() > 1 ? f.transparent[1] : 0;
      key.blue = f.transparent.size() > 2 ? f.transparent[2] : 0;
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  // libpng keeps these pointers rather than the pixels, so the rows must stay alive until
  // png_write_png returns.
  png_set_rows(png, info, pointers.data());
  // No transform is needed because PackRows already made PNG's layout. For an interlaced file
  // libpng picks the passes out of the full rows itself.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const PngFixture& fixture) {
  std::vector<std::vector<std::uint8_t>> rows = PackRows(fixture);
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendBytes, Flush);
  const bool written = Write(png, info, fixture, rows);
  // Runs before the throw, so the structures are freed on failure too.
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("PNG fixture could not be written");
  return out;
}

std::vector<std::uint8_t> EncodeRgbaPng(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba) {
  PngFixture fixture;
  fixture.width = width;
  fixture.height = height;
  // Each byte becomes one 16-bit sample; the fixture's defaults are already RGBA at 8 bits.
  fixture.samples.assign(rgba.begin(), rgba.end());
  return EncodePng(fixture);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open as well, since writing to an unopened stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> WithHeaderSize(std::vector<std::uint8_t> png, std::uint32_t width,
                                         std::uint32_t height) {
  // Signature (8), IHDR length (4) and type (4), then width and height, big-endian.
  constexpr std::size_t kWidth = 16;
  for (int i = 0; i < 4; ++i) {
    // Most significant byte first: 100000 is 0x000186A0 and is stored as 00 01 86 A0.
    png[kWidth + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[kWidth + 4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  // The CRC covers the chunk type and its 13 data bytes.
  const uLong crc = crc32(0, png.data() + 12, 17);
  // The CRC follows the data directly: 16 bytes before the data plus 13 of data give offset 29.
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

}  // namespace tw::native::testing
