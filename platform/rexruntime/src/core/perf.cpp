// Performance counters, the frame number and the per-frame CSV.
#include "rex/perf.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/internal_log.h"
#include "core/open_for_writing.h"
#include "file_error_words.h"

namespace rex::perf {
namespace {

// Ids at or past this bound are ignored by IncrementCounter and read as 0 by GetCounter.
constexpr size_t kCounterCount = static_cast<size_t>(CounterId::kCount);

struct PerfState {
  std::array<std::atomic<int64_t>, kCounterCount> counters{};
  std::atomic<uint64_t> frame{0};
  std::mutex csv_mutex;
  // Guarded by csv_mutex; null while no CSV is open.
  std::FILE* csv = nullptr;
};

PerfState& perf_state() {
  // Never deleted, so threads still counting while the process exits do not touch a destroyed
  // object.
  static PerfState* instance = new PerfState;
  return *instance;
}

}  // namespace

void IncrementCounter(CounterId id, int64_t amount) {
  auto index = static_cast<size_t>(id);
  if (index < kCounterCount)
    perf_state().counters[index].fetch_add(amount, std::memory_order_relaxed);
}

int64_t GetCounter(CounterId id) {
  auto index = static_cast<size_t>(id);
  return index < kCounterCount ? perf_state().counters[index].load() : 0;
}

// The old CSV is closed even when the new one fails to open; SetFrameNumber then writes no rows.
bool SetCsvLogPath(const std::filesystem::path& path) {
  PerfState& s = perf_state();
  std::lock_guard lock(s.csv_mutex);
  // Closing first flushes the old rows, so reopening the same path truncates them instead of
  // mixing them with new ones.
  if (s.csv != nullptr) std::fclose(s.csv);
  const int fd = OpenForWriting(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  s.csv = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (s.csv == nullptr) {
    // Read before logging or close() can change errno.
    const int error = errno;
    RuntimeLog(spdlog::level::err, "Perf CSV {} not opened: {}", path.string(),
               FileErrorCause(error, path));
    // Only fdopen failed here, so no FILE owns the descriptor.
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::fputs("frame,guest_swaps,guest_threads_created,indirect_calls\n", s.csv);
  return true;
}

}  // namespace rex::perf

namespace rex {

void SetFrameNumber(uint64_t frame) {
  using perf::CounterId;
  perf::PerfState& s = perf::perf_state();
  s.frame.store(frame);
  std::lock_guard lock(s.csv_mutex);
  if (s.csv == nullptr) return;
  // Running totals, not differences: 3 swaps and then 2 more give 3 and 5. The column order
  // follows the header line in SetCsvLogPath.
  std::fprintf(s.csv, "%llu,%lld,%lld,%lld\n", static_cast<unsigned long long>(frame),
               static_cast<long long>(perf::GetCounter(CounterId::kGuestSwaps)),
               static_cast<long long>(perf::GetCounter(CounterId::kGuestThreadsCreated)),
               static_cast<long long>(perf::GetCounter(CounterId::kIndirectCalls)));
}

uint64_t GetFrameNumber() { return perf::perf_state().frame.load(); }

}  // namespace rex
