// The runtime services that generated code calls; the runtime library defines them.
#pragma once

#include <cstdint>
#include <mutex>

#include "rex/ppc/function.h"

namespace rex::runtime {

// A host function for a guest target the indirect-call table does not serve; never null.
PPCFunc* ResolveIndirectFunction(uint32_t guest_address);

}  // namespace rex::runtime

namespace rex::perf {

// Performance counters; the runtime names the enumerators.
enum class CounterId : uint16_t;

// Counted once per indirect call, before the table lookup.
inline constexpr CounterId kIndirectCallCounter = static_cast<CounterId>(8);

void IncrementCounter(CounterId id, int64_t amount);

}  // namespace rex::perf

namespace rex::thread {

// The guest's interrupt-disabled regions, shared by every guest thread.
class global_critical_region {
 public:
  // One process-wide recursive mutex.
  static std::recursive_mutex& mutex();
};

}  // namespace rex::thread
