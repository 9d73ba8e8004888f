// Writes the fuzzers' seeds into a folder: a native shader cache file with two entries, and a
// vertex shader container with three fetches.
//
//   shader_fuzz_seeds <cache corpus folder> <container corpus folder>
#include <cstdio>
#include <filesystem>

#include "shader_cache_writer.h"
#include "shader_container_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <cache corpus> <container corpus>\n", argv[0]);
    return 2;
  }
  using namespace tw::shader_tools;
  const std::vector<std::uint8_t> container = BuildShaderContainer(
      VertexShaderSpec("seed", {{0, 0, {.format = 57, .stride_dwords = 5}},
                                {5, 0, {.format = 37, .mini = true, .offset_dwords = 3}},
                                {10, 0, {.constant_index = 3, .format = 6, .stride_dwords = 1}}}));
  ShaderCacheFile cache;
  cache.Add(ShaderKey(container), std::vector<std::uint8_t>(32, 0xAB), 1);
  cache.Add(0x1234, std::vector<std::uint8_t>(8, 0xCD));
  const std::filesystem::path cache_folder = argv[1];
  const std::filesystem::path container_folder = argv[2];
  const bool ok = WriteFileBytes(cache_folder / "two_entries.bin", cache.Bytes()) &&
                  WriteFileBytes(cache_folder / "empty.bin", ShaderCacheFile{}.Bytes()) &&
                  WriteFileBytes(container_folder / "vertex.bin", container);
  return ok ? 0 : 1;
}
