/*
 * Tells callers which vector instructions they may use, combining what the processor supports with
 * a switch that tests can set to force the slower paths.
 */
#include "rex/cpu_features.h"

#include <atomic>

namespace rex::cpu {
namespace {

std::atomic<bool> avx2_disabled{false};
std::atomic<bool> ssse3_disabled{false};

}  // namespace

bool HasAvx2() {
#if defined(__x86_64__)
  // Detected once, on the first call; the switch is read on each call, so it can change at run
  // time.
  static const bool has = __builtin_cpu_supports("avx2");
  return has && !avx2_disabled.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void DisableAvx2ForTesting(bool disabled) {
  avx2_disabled.store(disabled, std::memory_order_relaxed);
}

bool HasSsse3() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("ssse3");
  return has && !ssse3_disabled.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void DisableSsse3ForTesting(bool disabled) {
  ssse3_disabled.store(disabled, std::memory_order_relaxed);
}

}  // namespace rex::cpu
