// Writes the demo's texture replacement: the stand-in's quad texture replaced by an image of our
// own, named after the texture's replacement key (the XXH64 of its tiled guest bytes, seeded
// with its size and format) so that the native renderer finds it in its textures folder.
//
//   tw_write_standin_replacement <out folder>
#include <png.h>
#include <xxhash.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "standin_d3d.h"
#include "standin_textures.h"

namespace {

bool WritePng(const std::filesystem::path& path, const std::vector<uint8_t>& rgba, uint32_t side) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < side; ++y) {
      png_write_row(png, const_cast<png_bytep>(&rgba[uint64_t{y} * side * 4]));
    }
    png_write_end(png, info);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out folder>\n", argv[0]);
    return 2;
  }
  using namespace tarnwell_standin;
  const std::vector<uint8_t> guest =
      TiledTextureBytes(QuadTextureTexels(), kQuadTextureSide, kQuadTextureSide);
  const uint64_t seed = uint64_t{kQuadTextureSide} << 40 ^ uint64_t { kQuadTextureSide } << 20 ^
                        uint64_t { kFormat8888 };
  const uint64_t key = XXH64(guest.data(), guest.size(), seed);
  char name[32];
  std::snprintf(name, sizeof(name), "%016llX.png", static_cast<unsigned long long>(key));
  // The folder holds this image only: an image of an older texture would never match.
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], error)) {
    if (entry.path().extension() == ".png") std::filesystem::remove(entry.path(), error);
  }
  const std::filesystem::path path = std::filesystem::path(argv[1]) / name;
  if (!WritePng(path, ReplacementRgba(), kReplacementSide)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
    return 1;
  }
  return 0;
}
