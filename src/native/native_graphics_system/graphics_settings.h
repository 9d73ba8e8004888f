// The graphics system's settings that other parts of it read.
#pragma once

#include <atomic>
#include <cstdint>

namespace tw::native {

// tw_native_thread_dump_at: seconds between guest thread dumps (0 or below: none).
std::atomic<std::int32_t>& ThreadDumpAtSetting();

}  // namespace tw::native
