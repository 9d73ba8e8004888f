// Extraction throughput against a plain sequential copy of the same bytes,
// both measured in this run on the same disk. Each timing includes a sync,
// so it counts the writes reaching the disk and not only the page cache. A
// resume of the same image, stopped before default.xex, is timed too: it
// compares every file already in place with the image.
//
// usage: tarnwell_installer_bench [work folder] [GiB of file data]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_image_writer.h"
#include "tarnwell_iso_installer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::size_t kCopyBuffer = 4 * kMiB;

// Non-zero pseudo-random bytes, cheap enough not to dominate image writing.
void FillPattern(std::uint64_t seed, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::uint64_t state = (seed + 1) * 0x9E3779B97F4A7C15ull ^ (offset / 8 + 1);
  for (std::size_t i = 0; i < out.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::uint64_t word = state | 0x0101010101010101ull;
    std::memcpy(out.data() + i, &word, std::min<std::size_t>(8, out.size() - i));
  }
}

std::uint64_t BuildImage(const fs::path& image, std::uint64_t data_bytes) {
  std::vector<tw::disc::TreeFile> files;
  std::vector<std::uint8_t> xex(10 * kMiB);
  FillPattern(0, 0, xex);
  std::memcpy(xex.data(), "XEX2", 4);
  std::uint64_t total = xex.size();
  files.push_back({"default.xex", std::move(xex)});
  // A mix like a game disc: large archives, medium files and many small ones.
  const std::uint64_t sizes[] = {96 * kMiB, 13 * kMiB + 4321, 700 * 1024, 48 * 1024 + 17};
  for (int i = 0; total < data_bytes; ++i) {
    const std::uint64_t size = std::min(sizes[i % 4], data_bytes - total);
    files.push_back({"data/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin",
                     tw::disc::GeneratedData{size, [i](std::uint64_t offset, auto out) {
                                               FillPattern(i + 1, offset, out);
                                             }}});
    total += size;
  }
  tw::disc::DiscImageBuilder builder;
  tw::disc::AddTree(builder, std::move(files));
  std::string error;
  if (!builder.Save(image, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  return total;
}

// The baseline: read the image front to back and write one file.
bool PlainCopy(const fs::path& from, const fs::path& to) {
  const int in = open(from.c_str(), O_RDONLY);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(kCopyBuffer);
  bool ok = in >= 0 && out >= 0;
  while (ok) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tw-bench";
  const double gib = argc > 2 ? std::atof(argv[2]) : 1.0;
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path image = work / "bench.iso";
  const std::uint64_t data_bytes = BuildImage(image, static_cast<std::uint64_t>(gib * 1024) * kMiB);
  const std::uint64_t image_bytes = fs::file_size(image);
  std::printf("image: %.1f MiB of file data, %.1f MiB image\n", data_bytes / double(kMiB),
              image_bytes / double(kMiB));

  constexpr int kRounds = 3;
  double best_copy = 1e30;
  double best_extract = 1e30;
  double best_resume = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    sync();
    auto start = Clock::now();
    if (!PlainCopy(image, work / "copy.bin")) {
      std::fprintf(stderr, "bench: plain copy failed\n");
      return 1;
    }
    sync();
    const double copy = Seconds(start);
    fs::remove(work / "copy.bin");
    sync();

    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::string error;
    start = Clock::now();
    if (!tarnwell::InstallGameDataFromIso(image, work / "assets", &done, &total, error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return 1;
    }
    sync();
    const double extract = Seconds(start);

    fs::remove(work / "assets" / "default.xex");
    sync();
    start = Clock::now();
    if (!tarnwell::InstallGameDataFromIso(image, work / "assets", nullptr, nullptr, error)) {
      std::fprintf(stderr, "bench: resume: %s\n", error.c_str());
      return 1;
    }
    sync();
    const double resume = Seconds(start);
    fs::remove_all(work / "assets");
    std::printf("round %d: copy %.0f MiB/s, extraction %.0f MiB/s, resume %.0f MiB/s\n", round + 1,
                image_bytes / double(kMiB) / copy, data_bytes / double(kMiB) / extract,
                data_bytes / double(kMiB) / resume);
    best_copy = std::min(best_copy, copy / image_bytes);
    best_extract = std::min(best_extract, extract / data_bytes);
    best_resume = std::min(best_resume, resume / data_bytes);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fs::remove_all(work);
  const double ratio = best_copy / best_extract;
  std::printf("best: copy %.0f MiB/s, extraction %.0f MiB/s\n", 1 / best_copy / kMiB,
              1 / best_extract / kMiB);
  std::printf("extraction/copy throughput ratio: %.2f (goal >= 0.80)\n", ratio);
  std::printf("resume/extraction time ratio: %.2f\n", best_resume / best_extract);
  std::printf("peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
