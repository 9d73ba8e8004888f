// The report of a draw that is not recorded: counted in the frame's skipped draws, and logged
// with its reason for the first 60 skips of the process.
#pragma once

#include <cstdint>

namespace tw::native {

// skip_log.h
void SkipLog(const char* reason, std::uint32_t a, std::uint32_t b);

}  // namespace tw::native
