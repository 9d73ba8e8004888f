// DecodeLinearToRgba8 throughput for a 2048 x 2048 image of BC1 blocks, of BC3 blocks and of raw
// 32-bit texels, each as a ratio against a memcpy of the decoded output (16 MiB) measured in this
// run. Each figure is the best of several interleaved runs, which keeps other work on the machine
// out of it; the output buffer is reused, as the memcpy's is.
//
// usage: native_decode_bench
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "native_renderer/texture_decode.h"
#include "pseudo_random.h"

namespace {

using Clock = std::chrono::steady_clock;
using tw::native::DecodeLinearToRgba8;

constexpr int kRuns = 15;
constexpr std::uint32_t kSize = 2048;
constexpr std::size_t kOutputBytes = std::size_t{kSize} * kSize * 4;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(const char* name, std::uint32_t decoder, std::size_t row_bytes, double goal) {
  // Random bytes: every block mode and index pattern occurs.
  const std::vector<std::uint8_t> source =
      rex::test::PseudoRandomBytes(row_bytes * (decoder == 0 ? kSize : kSize / 4));
  const std::vector<std::uint8_t> from = rex::test::PseudoRandomBytes(kOutputBytes);
  std::vector<std::uint8_t> to(kOutputBytes, 0);
  std::vector<std::uint8_t> decoded;
  bool ok =
      DecodeLinearToRgba8(decoder, source.data(), source.size(), row_bytes, kSize, kSize, decoded);
  double best_decode = 1e9;
  double best_copy = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    best_copy =
        std::min(best_copy, Seconds([&] { std::memcpy(to.data(), from.data(), kOutputBytes); }));
    best_decode = std::min(best_decode, Seconds([&] {
                             ok &= DecodeLinearToRgba8(decoder, source.data(), source.size(),
                                                       row_bytes, kSize, kSize, decoded);
                           }));
  }
  const double gb = static_cast<double>(kOutputBytes) / 1e9;
  std::printf("%-34s %7.2f GB/s   memcpy %7.2f GB/s   ratio %.2f (goal %.2f)%s\n", name,
              gb / best_decode, gb / best_copy, best_copy / best_decode, goal,
              ok ? "" : "   DECODE FAILED");
}

}  // namespace

int main() {
  Report("decode 2048x2048 BC1 to RGBA8", tw::native::kDecodeBc1, kSize / 4 * 8, 0.35);
  Report("decode 2048x2048 BC3 to RGBA8", tw::native::kDecodeBc3, kSize / 4 * 16, 0.3);
  Report("decode 2048x2048 raw 32-bit texels", tw::native::kDecodeRaw32, kSize * 4, 0.8);
  return 0;
}
