// libpng's classic reader (its simplified reader applies gamma, which changes grey levels).
//
// libpng reports errors by longjmp back to the setjmp in ReadImage. A longjmp must not skip a
// destructor, so ReadImage and the callbacks libpng calls hold no object that has one: the
// libpng structures, the file and the output image all belong to the callers of ReadImage.
#include "native_texrep/png_decode.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace tw::native::texrep {
namespace {

// Bound on what libpng allocates for one ancillary chunk (profiles, text): far above any real
// one, far below memory trouble.
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;

// Where libpng reads from: bytes in memory, or a file. Trivially destructible.
struct Source {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  std::FILE* file = nullptr;
};

// libpng's error text, kept in a fixed buffer so that the error callback allocates nothing.
struct ErrorText {
  char text[256] = {};
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  ErrorText* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof(error->text), "%s", message);
  png_longjmp(png, 1);
}

// Warnings (an unusual colour profile, a damaged ancillary chunk that is skipped) do not stop
// the image.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, std::size_t length) {
  Source* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->file != nullptr) {
    if (std::fread(out, 1, length, source->file) != length) png_error(png, "file truncated");
    return;
  }
  if (length > source->size - source->offset) png_error(png, "data truncated");
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

// Reads the image into image.pixels as 8-bit RGBA; false with libpng's error in the error text.
bool ReadImage(png_structp png, png_infop info, std::uint32_t max_side, PngImage& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, max_side, max_side);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);

  const png_byte colour_type = png_get_color_type(png, info);
  const png_byte bit_depth = png_get_bit_depth(png, info);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const std::uint32_t width = png_get_image_width(png, info);
  const std::uint32_t height = png_get_image_height(png, info);
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  if (png_get_rowbytes(png, info) != row_bytes || png_get_channels(png, info) != 4 ||
      png_get_bit_depth(png, info) != 8) {
    png_error(png, "unexpected row layout after conversion to RGBA");
  }
  image.width = width;
  image.height = height;
  image.pixels.resize(row_bytes * height);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) {
      png_read_row(png, image.pixels.data() + y * row_bytes, nullptr);
    }
  }
  png_read_end(png, nullptr);
  return true;
}

// The libpng structures of one decode, released however it ends.
struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool Decode(Source& source, PngImage& image, std::string& error, std::uint32_t max_side) {
  image = {};
  ErrorText text;
  ReadStructs structs;
  structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &text, OnError, OnWarning);
  if (structs.png != nullptr) structs.info = png_create_info_struct(structs.png);
  if (structs.info == nullptr) {
    error = "libpng could not start";
    return false;
  }
  png_set_read_fn(structs.png, &source, ReadBytes);
  bool read = false;
  try {
    read = ReadImage(structs.png, structs.info, max_side, image);
  } catch (const std::bad_alloc&) {
    std::snprintf(text.text, sizeof(text.text), "out of memory for %ux%u pixels", image.width,
                  image.height);
  }
  if (!read) {
    error = text.text;
    image = {};
  }
  return read;
}

// Closes the file however the decode ends.
struct File {
  std::FILE* file = nullptr;
  ~File() {
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

bool DecodePngFile(const std::filesystem::path& path, PngImage& image, std::string& error,
                   std::uint32_t max_side) {
  File file{std::fopen(path.c_str(), "rb")};
  if (file.file == nullptr) {
    image = {};
    error = std::strerror(errno);
    return false;
  }
  Source source;
  source.file = file.file;
  return Decode(source, image, error, max_side);
}

bool DecodePng(std::span<const std::uint8_t> bytes, PngImage& image, std::string& error,
               std::uint32_t max_side) {
  Source source;
  source.data = bytes.data();
  source.size = bytes.size();
  return Decode(source, image, error, max_side);
}

}  // namespace tw::native::texrep
