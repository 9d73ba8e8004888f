// Untiling and byte-swap throughput, each as a ratio against a memcpy of the same bytes measured
// in this run: a 2048 x 2048 texture of 32-bit texels and one of BC1 blocks untiled with their
// usual endian swaps, and 64 MiB copied with the 32-bit and the 16-bit swap. Each figure is the
// best of several interleaved runs, which keeps other work on the machine out of it.
//
// usage: rexruntime_untile_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "pseudo_random.h"
#include "rex/graphics/format_info.h"
#include "rex/graphics/texture_conversion.h"
#include "rex/memory/byte_order.h"

namespace {

using Clock = std::chrono::steady_clock;
using rex::graphics::FormatInfo;
using rex::graphics::xenos::Endian;
using rex::graphics::xenos::TextureFormat;
namespace texture_conversion = rex::graphics::texture_conversion;

constexpr int kRuns = 12;
constexpr uint32_t kTextureSize = 2048;
constexpr size_t kSwapBytes = size_t{64} << 20;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best times of the work and of a memcpy of the same bytes, taken in turns.
void Report(const char* name, size_t bytes, const std::function<void()>& work) {
  const std::vector<uint8_t> from = rex::test::PseudoRandomBytes(bytes);
  std::vector<uint8_t> to(bytes, 0);
  double best_work = 1e9;
  double best_copy = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    best_copy = std::min(best_copy, Seconds([&] { std::memcpy(to.data(), from.data(), bytes); }));
    best_work = std::min(best_work, Seconds(work));
  }
  const double gb = static_cast<double>(bytes) / 1e9;
  std::printf("%-40s %7.2f GB/s   memcpy %7.2f GB/s   ratio %.2f\n", name, gb / best_work,
              gb / best_copy, best_copy / best_work);
}

void ReportUntile(const char* name, TextureFormat format, Endian endian) {
  const FormatInfo* info = FormatInfo::Get(format);
  const uint32_t blocks = kTextureSize / info->block_width;
  const size_t bytes = size_t{blocks} * blocks * info->bytes_per_block();
  const std::vector<uint8_t> tiled = rex::test::PseudoRandomBytes(bytes);
  std::vector<uint8_t> linear(bytes, 0);
  // As the renderer asks for it: the whole level, swapped through its CopySwap callback.
  const texture_conversion::UntileInfo untile = {
      0, 0, blocks, blocks, blocks, blocks, info, info, texture_conversion::CopySwap{endian}};
  Report(name, bytes, [&] { texture_conversion::Untile(linear.data(), tiled.data(), untile); });
}

void ReportSwap(const char* name, void (*swap)(void*, const void*, size_t), size_t unit) {
  const std::vector<uint8_t> source = rex::test::PseudoRandomBytes(kSwapBytes);
  std::vector<uint8_t> dest(kSwapBytes, 0);
  Report(name, kSwapBytes, [&] { swap(dest.data(), source.data(), kSwapBytes / unit); });
}

}  // namespace

int main() {
  ReportUntile("untile 2048x2048 32-bit texels (8in32)", TextureFormat::k_8_8_8_8, Endian::k8in32);
  ReportUntile("untile 2048x2048 BC1 blocks (8in16)", TextureFormat::k_DXT1, Endian::k8in16);
  ReportSwap("copy_and_swap_32_unaligned 64 MiB", rex::memory::copy_and_swap_32_unaligned, 4);
  ReportSwap("copy_and_swap_16_unaligned 64 MiB", rex::memory::copy_and_swap_16_unaligned, 2);
  return 0;
}
