// Feeds arbitrary bytes to the native shader cache loader, as a file and as bytes. Besides the
// sanitizers' checks: both ways index the same entries, and every entry's code lies inside what
// was loaded (each byte of it is read).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "native_renderer/shader_cache.h"
#include "shader_cache_writer.h"

namespace {

namespace fs = std::filesystem;
fs::path file;

std::uint64_t LittleEndian64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A temporary folder of the run's own (cmake/run-fuzzer), under the same name in every run:
  // the path's bytes reach the code's compares, which steer the fuzzer.
  file = fs::temp_directory_path() / "tw-shader-fuzz.bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tw::native::ShaderCache from_bytes;
  const bool loaded = from_bytes.LoadBytes({data, size});
  if (!tw::shader_tools::WriteFileBytes(file, {data, size})) std::abort();
  tw::native::ShaderCache from_file;
  if (from_file.LoadFile(file) != loaded || from_file.size() != from_bytes.size()) std::abort();
  if (!loaded) return 0;
  std::uint32_t count = 0;
  std::memcpy(&count, data + 8, sizeof(count));
  unsigned sum = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t key = LittleEndian64(data + 16 + 24 * i);
    for (const tw::native::ShaderCache* cache : {&from_bytes, &from_file}) {
      const tw::native::ShaderCacheEntry* entry = cache->Find(key);
      if (!entry) continue;
      for (std::uint8_t byte : cache->Code(*entry)) sum += byte;
    }
  }
  return sum == 0xFFFFFFFF ? 1 : 0;
}
