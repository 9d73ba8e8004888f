// Counters, the per-frame CSV, statistics and the guest time base.
#include "rex/perf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "log_capture.h"
#include "rex/chrono.h"
#include "rex/stats.h"

namespace {

TEST(Perf, CsvGetsOneRowPerFrameWithTheCounters) {
  auto path = std::filesystem::temp_directory_path() /
              ("rex_perf_test_" + std::to_string(::getpid()) + ".csv");
  rex::perf::SetCsvLogPath(path);
  int64_t calls = rex::perf::GetCounter(rex::perf::CounterId::kIndirectCalls);
  rex::perf::IncrementCounter(rex::perf::kIndirectCallCounter, 1);
  rex::perf::IncrementCounter(rex::perf::kIndirectCallCounter, 1);
  EXPECT_EQ(rex::perf::GetCounter(rex::perf::CounterId::kIndirectCalls), calls + 2);
  rex::SetFrameNumber(41);
  rex::SetFrameNumber(rex::GetFrameNumber() + 1);
  EXPECT_EQ(rex::GetFrameNumber(), 42u);
  rex::perf::SetCsvLogPath(path.string() + ".next");  // closes the first file

  std::ifstream in(path);
  std::string header, row1, row2;
  std::getline(in, header);
  std::getline(in, row1);
  std::getline(in, row2);
  EXPECT_EQ(header, "frame,guest_swaps,guest_threads_created,indirect_calls");
  EXPECT_EQ(row1.substr(0, 3), "41,");
  EXPECT_EQ(row2.substr(0, 3), "42,");
  EXPECT_EQ(row2.substr(row2.rfind(',') + 1), std::to_string(calls + 2));
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + ".next");
}

// A pipe that nobody reads is not opened: the start would wait for a reader.
TEST(Perf, CsvIsNotOpenedOnAPipeNobodyReads) {
  const std::string name = "rex_perf_test_" + std::to_string(::getpid()) + ".pipe";
  auto path = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  rex::test::LogCapture::Get().Clear();
  rex::perf::SetCsvLogPath(path);
  rex::SetFrameNumber(rex::GetFrameNumber() + 1);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(name + " not opened"));
  std::filesystem::remove(path);
}

TEST(Stats, SetReplacesTheValueUnderItsKey) {
  EXPECT_TRUE(rex::stats::Set("game/physx_reports", 3));
  EXPECT_TRUE(rex::stats::Set("game/physx_reports", 5));
  EXPECT_FALSE(rex::stats::Set("", 1));
  EXPECT_EQ(rex::stats::Snapshot().at("game/physx_reports"), 5);
}

// The guest's ticks over a sleep are the host's time between the two readings at 50 MHz: at least
// the time between them, at most the time around them, however long the sleep really took.
TEST(Chrono, GuestTicksAdvanceAtFiftyMegahertz) {
  using std::chrono::steady_clock;
  EXPECT_EQ(rex::chrono::Clock::guest_tick_frequency(), 50'000'000u);
  const auto before = steady_clock::now();
  const uint64_t start = rex::chrono::Clock::QueryGuestTickCount();
  const auto after_start = steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto before_end = steady_clock::now();
  const uint64_t elapsed = rex::chrono::Clock::QueryGuestTickCount() - start;
  const auto after = steady_clock::now();
  // 20 ns a tick; each reading is rounded down to a whole tick.
  const auto ticks = [](steady_clock::duration span) {
    return static_cast<uint64_t>(std::chrono::nanoseconds(span).count() / 20);
  };
  EXPECT_GE(elapsed, 1'000'000u);  // 20 ms
  EXPECT_GE(elapsed + 1, ticks(before_end - after_start));
  EXPECT_LE(elapsed, ticks(after - before) + 1);
}

}  // namespace
