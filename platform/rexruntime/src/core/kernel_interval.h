// Kernel intervals and timeouts: signed counts of 100 ns units.
#pragma once

#include <cstdint>

namespace rex::system {

// The length of an interval: negative values are relative, and absolute times are taken as
// relative too.
inline uint64_t IntervalUnits(int64_t interval) {
  return interval < 0 ? 0ull - static_cast<uint64_t>(interval) : static_cast<uint64_t>(interval);
}

}  // namespace rex::system
