// The threads of this process as the statistics line measures them: their ids, their names and
// the processor time each has used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rex::thread {

// The system's id of the calling thread.
uint32_t CurrentThreadId();

// Names the calling thread for ThreadName; the system's tools show its first 15 bytes. The name
// is forgotten when the thread ends.
void SetCurrentThreadName(std::string_view name);

// The ids of this process's threads at this moment; none when the list cannot be read.
std::optional<std::vector<uint32_t>> ListProcessThreads();

// Nanoseconds of processor time that a thread of this process has used so far; none when it
// cannot be read (the thread has ended, or it is not one of this process's).
std::optional<uint64_t> ThreadCpuTime(uint32_t thread_id);

// The thread's name: the one it gave itself through SetCurrentThreadName, else the one the
// system holds for it when that is not just the program's own name; empty when it has none.
std::string ThreadName(uint32_t thread_id);

// Nanoseconds of the steady clock: the time base against which ThreadCpuTime gives a thread's
// share of one processor.
uint64_t TimestampNs();

}  // namespace rex::thread
