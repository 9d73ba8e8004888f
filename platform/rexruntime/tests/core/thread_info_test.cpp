#include "rex/thread_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace rex::thread {
namespace {

bool Listed(uint32_t id) {
  const std::optional<std::vector<uint32_t>> ids = ListProcessThreads();
  return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
}

std::string SystemName(uint32_t id) {
  std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

constexpr uint64_t kBusyNs = 30'000'000;

// A named thread that keeps a processor busy for 30 ms is listed with its whole name and at
// least that much processor time, never more than the time that passed; once it has ended it
// has neither, so a later thread with the same id shows no stale name.
TEST(ThreadInfoTest, ANamedBusyThreadIsListedWithItsNameAndProcessorTime) {
  const std::string name = "TW1 statistics probe worker";
  std::promise<uint32_t> started;
  std::promise<void> finish;
  std::shared_future<void> finish_signal = finish.get_future().share();
  const uint64_t before = TimestampNs();
  std::thread worker([&] {
    SetCurrentThreadName(name);
    const uint32_t self = CurrentThreadId();
    while (ThreadCpuTime(self).value_or(kBusyNs) < kBusyNs) {
    }
    started.set_value(self);
    finish_signal.wait();
  });
  const uint32_t id = started.get_future().get();
  const uint64_t elapsed = TimestampNs() - before;

  EXPECT_NE(id, CurrentThreadId());
  EXPECT_TRUE(Listed(id));
  EXPECT_TRUE(Listed(CurrentThreadId()));
  EXPECT_EQ(ThreadName(id), name);
  EXPECT_EQ(SystemName(id), name.substr(0, 15)) << "the system keeps the name's first 15 bytes";
  const std::optional<uint64_t> cpu = ThreadCpuTime(id);
  ASSERT_TRUE(cpu);
  EXPECT_GE(*cpu, kBusyNs);
  EXPECT_LE(*cpu, elapsed + 1'000'000) << "one thread uses at most one processor";

  finish.set_value();
  worker.join();
  // The join returns once the thread has given back its id, a moment before the kernel takes it
  // off the process's task list (under load, long enough to list it once more).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Listed(id) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(Listed(id));
  EXPECT_FALSE(ThreadCpuTime(id));
  EXPECT_EQ(ThreadName(id), "");
}

TEST(ThreadInfoTest, AThreadThatNeverNamedItselfHasNoName) {
  std::string unnamed = "not read";
  std::thread([&] { unnamed = ThreadName(CurrentThreadId()); }).join();
  EXPECT_EQ(unnamed, "") << "the program's own name, which every thread starts with, is no name";
}

TEST(ThreadInfoTest, ThreadsOfOtherProcessesAreNotMeasured) {
  EXPECT_FALSE(ThreadCpuTime(static_cast<uint32_t>(getppid())));
  EXPECT_TRUE(ThreadCpuTime(CurrentThreadId()));
}

}  // namespace
}  // namespace rex::thread
