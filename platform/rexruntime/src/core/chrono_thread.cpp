// The guest time base, sleeping and the global critical region.
#include <chrono>
#include <mutex>
#include <thread>

#include "rex/chrono.h"
#include "rex/thread.h"

namespace rex::chrono {
namespace {

const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

}  // namespace

uint64_t Clock::QueryGuestTickCount() {
  auto elapsed = std::chrono::steady_clock::now() - kProcessStart;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  // 50 MHz: one tick every 20 ns.
  return static_cast<uint64_t>(ns) / 20;
}

}  // namespace rex::chrono

namespace rex::thread {

void Sleep(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }

std::recursive_mutex& global_critical_region::mutex() {
  // Never destroyed: guest threads may still take it while the process exits.
  static std::recursive_mutex* instance = new std::recursive_mutex;
  return *instance;
}

}  // namespace rex::thread
