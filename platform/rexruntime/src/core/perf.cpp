// Performance counters, the frame number and the per-frame CSV.
#include "rex/perf.h"

#include <array>
#include <atomic>
#include <fstream>
#include <mutex>

#include "core/internal_log.h"

namespace rex::perf {
namespace {

constexpr size_t kCounterCount = static_cast<size_t>(CounterId::kCount);

struct PerfState {
  std::array<std::atomic<int64_t>, kCounterCount> counters{};
  std::atomic<uint64_t> frame{0};
  std::mutex csv_mutex;
  std::ofstream csv;
};

PerfState& perf_state() {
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

void SetCsvLogPath(const std::filesystem::path& path) {
  PerfState& s = perf_state();
  std::lock_guard lock(s.csv_mutex);
  s.csv = std::ofstream(path, std::ios::trunc);
  if (!s.csv) {
    RuntimeLog(spdlog::level::err, "Perf CSV {} not opened", path.string());
    return;
  }
  s.csv << "frame,guest_swaps,guest_threads_created,indirect_calls\n";
}

}  // namespace rex::perf

namespace rex {

void SetFrameNumber(uint64_t frame) {
  using perf::CounterId;
  perf::PerfState& s = perf::perf_state();
  s.frame.store(frame);
  std::lock_guard lock(s.csv_mutex);
  if (!s.csv.is_open()) return;
  s.csv << frame << ',' << perf::GetCounter(CounterId::kGuestSwaps) << ','
        << perf::GetCounter(CounterId::kGuestThreadsCreated) << ','
        << perf::GetCounter(CounterId::kIndirectCalls) << '\n';
}

uint64_t GetFrameNumber() { return perf::perf_state().frame.load(); }

}  // namespace rex
