// Untiling and byte-swap throughput, each as a ratio against a memcpy of the same bytes measured
// in this run: a 2048 x 2048 texture of 32-bit texels and one of BC1 blocks untiled with their
// usual endian swaps, and 64 MiB copied with the 32-bit and the 16-bit swap. Each figure is the
// best of several interleaved runs, which keeps other work on the machine out of it.
//
// usage: rexruntime_untile_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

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
// Guest memory and the upload ring hold textures from page and 256-byte boundaries, so a tiled
// 64-byte line is one cache line. Every buffer here starts on a page: vector storage is only
// 16-byte aligned, which splits each of those lines over two cache lines and slows the untiling,
// though not memcpy, which aligns its own stores.
constexpr size_t kPageBytes = 4096;

struct FreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using Buffer = std::unique_ptr<uint8_t[], FreeBytes>;

// bytes page-aligned bytes, pseudo-random or zero.
Buffer PageAligned(size_t bytes, bool random) {
  Buffer buffer(static_cast<uint8_t*>(
      std::aligned_alloc(kPageBytes, (bytes + kPageBytes - 1) / kPageBytes * kPageBytes)));
  if (random) {
    rex::test::FillPseudoRandom(buffer.get(), bytes);
  } else {
    std::memset(buffer.get(), 0, bytes);
  }
  return buffer;
}

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best times of the work and of a memcpy of the same bytes, taken in turns.
void Report(const char* name, size_t bytes, const std::function<void()>& work) {
  const Buffer from = PageAligned(bytes, true);
  const Buffer to = PageAligned(bytes, false);
  double best_work = 1e9;
  double best_copy = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    best_copy = std::min(best_copy, Seconds([&] { std::memcpy(to.get(), from.get(), bytes); }));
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
  const Buffer tiled = PageAligned(bytes, true);
  const Buffer linear = PageAligned(bytes, false);
  // As the renderer asks for it: the whole level, swapped through its CopySwap callback.
  const texture_conversion::UntileInfo untile = {
      0, 0, blocks, blocks, blocks, blocks, info, info, texture_conversion::CopySwap{endian}};
  Report(name, bytes, [&] { texture_conversion::Untile(linear.get(), tiled.get(), untile); });
}

void ReportSwap(const char* name, void (*swap)(void*, const void*, size_t), size_t unit) {
  const Buffer source = PageAligned(kSwapBytes, true);
  const Buffer dest = PageAligned(kSwapBytes, false);
  Report(name, kSwapBytes, [&] { swap(dest.get(), source.get(), kSwapBytes / unit); });
}

}  // namespace

int main() {
  ReportUntile("untile 2048x2048 32-bit texels (8in32)", TextureFormat::k_8_8_8_8, Endian::k8in32);
  ReportUntile("untile 2048x2048 BC1 blocks (8in16)", TextureFormat::k_DXT1, Endian::k8in16);
  ReportSwap("copy_and_swap_32_unaligned 64 MiB", rex::memory::copy_and_swap_32_unaligned, 4);
  ReportSwap("copy_and_swap_16_unaligned 64 MiB", rex::memory::copy_and_swap_16_unaligned, 2);
  return 0;
}
