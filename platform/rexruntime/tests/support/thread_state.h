// For tests that assert that a call waits: the proof that the calling thread has got to its wait
// before the test asserts that the call has not returned, however late a loaded machine lets the
// thread run.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace rex::test {

// How long a thread may take to get to its wait: far above what a loaded machine takes.
inline constexpr std::chrono::seconds kReachTimeout{30};

// Whether thread `tid` of this process sleeps in the kernel, as one waiting for a lock or a
// condition does (its state in /proc is S or D, where a running or preempted thread's is R).
inline bool Sleeping(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state follows the name in parentheses, which may itself hold blanks and parentheses.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  return stat[name_end + 2] == 'S' || stat[name_end + 2] == 'D';
}

// How many times thread `tid` of this process has gone to sleep (its voluntary context switches);
// none once it has ended.
inline std::optional<long> TimesAsleep(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  constexpr std::string_view kKey = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, kKey.size(), kKey) == 0) return std::stol(line.substr(kKey.size()));
  }
  return std::nullopt;
}

// Waits until the thread whose id `tid` holds (0 until it has started) sleeps in the kernel, or
// until done(), whichever comes first, for up to kReachTimeout; false when neither came.
inline bool WaitUntilAsleepOr(const std::atomic<pid_t>& tid, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kReachTimeout;
  for (;;) {
    if (done() || (tid != 0 && Sleeping(tid))) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// For a call that waits by sleeping in steps and looking again: waits until the thread whose id
// `tid` holds (0 until it has started) has gone to sleep twice since this call began, so that it
// woke from a sleep begun after the call and looked again, or until done(), whichever comes
// first, for up to kReachTimeout; false when neither came.
inline bool WaitUntilLookedAgainOr(const std::atomic<pid_t>& tid,
                                   const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kReachTimeout;
  std::optional<long> start;
  for (;;) {
    if (done()) return true;
    if (tid != 0) {
      const std::optional<long> now = TimesAsleep(tid);
      if (!start) start = now;
      if (start && now && *now >= *start + 2) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace rex::test
