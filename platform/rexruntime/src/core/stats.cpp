// Named statistics and their periodic log line.
#include "rex/stats.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/internal_log.h"

namespace rex::stats {
namespace {

constexpr auto kLogPeriod = std::chrono::seconds(60);

struct Stats {
  std::mutex mutex;
  std::map<std::string, int64_t, std::less<>> values;
  std::once_flag logging_started;
};

Stats& stats() {
  static Stats* instance = new Stats;
  return *instance;
}

}  // namespace

bool Set(std::string_view key, int64_t value) {
  if (key.empty()) return false;
  Stats& s = stats();
  std::lock_guard lock(s.mutex);
  auto it = s.values.find(key);
  if (it == s.values.end()) {
    s.values.emplace(std::string(key), value);
  } else {
    it->second = value;
  }
  return true;
}

std::map<std::string, int64_t> Snapshot() {
  Stats& s = stats();
  std::lock_guard lock(s.mutex);
  return {s.values.begin(), s.values.end()};
}

void StartPeriodicLogging() {
  std::call_once(stats().logging_started, [] {
    // Detached: it only sleeps and logs, and the process may end at any time.
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(kLogPeriod);
        for (const auto& [key, value] : Snapshot()) {
          RuntimeLog(spdlog::level::debug, "stat {} = {}", key, value);
        }
      }
    }).detach();
  });
}

}  // namespace rex::stats
