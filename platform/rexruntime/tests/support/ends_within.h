// Runs a call that must not hang on a thread of its own and waits for it at most a bound. A test
// cannot go on past a call that hangs (its thread still uses the test's objects), so the process
// then ends at once, saying what did not end.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace rex::test {

inline void EndsWithin(std::chrono::seconds bound, const char* what,
                       const std::function<void()>& call) {
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::thread thread([&] {
    call();
    ended.set_value();
  });
  if (end.wait_for(bound) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not end within %lld s\n", what,
                 static_cast<long long>(bound.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  thread.join();
}

}  // namespace rex::test
