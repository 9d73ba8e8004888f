// Performance counters and the per-frame CSV.
#pragma once

#include <cstdint>
#include <filesystem>

#include "rex/ppc/runtime_services.h"

namespace rex::perf {

enum class CounterId : uint16_t {
  kGuestSwaps = 0,
  kGuestThreadsCreated = 1,
  kIndirectCalls = 8,
  kCount = 16,
};

int64_t GetCounter(CounterId id);
// Appends a row (frame number and every counter) to this CSV file at every frame end; false
// (logged with the cause) when the file cannot be opened, and then no CSV is written.
bool SetCsvLogPath(const std::filesystem::path& path);

}  // namespace rex::perf

namespace rex {

// The runtime's frame number; setting it ends a frame for the perf CSV.
void SetFrameNumber(uint64_t frame);
uint64_t GetFrameNumber();

}  // namespace rex
