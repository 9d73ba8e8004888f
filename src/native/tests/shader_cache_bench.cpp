// The native shader cache's load against a plain read of the same file, both warm: a generated
// cache of 20,000 entries and 64 MiB of code is written into the work folder, read once, then
// loaded and read in turns. The figure is the best of several interleaved runs, which keeps
// other work on the machine out of it; the ratio is plain read time / load time (goal: 0.8).
//
// usage: native_shader_cache_bench <work folder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "native_renderer/shader_cache.h"
#include "shader_cache_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10;
constexpr std::uint32_t kEntries = 20000;
constexpr std::size_t kCodeBytes = std::size_t{64} << 20;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A cache of kEntries shaders of about the same size filling kCodeBytes, with random keys.
std::vector<std::uint8_t> GeneratedCache() {
  tw::shader_tools::ShaderCacheFile file;
  file.code.resize(kCodeBytes);
  std::mt19937_64 random(20000);
  for (std::uint8_t& byte : file.code) byte = static_cast<std::uint8_t>(random());
  const std::uint32_t size = kCodeBytes / kEntries;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    file.entries.push_back({random(), i * size, size, 0, i & 1});
  }
  return file.Bytes();
}

// The plain read: the whole file into one buffer.
std::size_t ReadWhole(const fs::path& path) {
  const std::uintmax_t size = fs::file_size(path);
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  const std::size_t read = std::fread(bytes.get(), 1, size, file);
  std::fclose(file);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <work folder>\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  const fs::path path = folder / "tw_native_shaders.bin";
  const std::vector<std::uint8_t> bytes = GeneratedCache();
  if (!tw::shader_tools::WriteFileBytes(path, bytes)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
    return 1;
  }
  if (ReadWhole(path) != bytes.size()) return 1;  // warm
  double best_read = 1e9;
  double best_load = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    best_read = std::min(best_read, Seconds([&] { ReadWhole(path); }));
    tw::native::ShaderCache cache;
    best_load = std::min(best_load, Seconds([&] { cache.LoadFile(path); }));
    if (cache.size() != kEntries) {
      std::fprintf(stderr, "%s: the cache holds %zu of %u entries\n", argv[0], cache.size(),
                   kEntries);
      return 1;
    }
  }
  const double mib = static_cast<double>(bytes.size()) / (1 << 20);
  std::printf("%-40s %7.1f ms   plain read %7.1f ms (%.0f MiB)   ratio %.2f\n",
              "shader cache load (20000 entries)", best_load * 1e3, best_read * 1e3, mib,
              best_read / best_load);
  return 0;
}
