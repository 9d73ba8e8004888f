// Named statistics of the running process, logged periodically.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace rex::stats {

// Sets the value under the key; false for an empty key.
bool Set(std::string_view key, int64_t value);
// A copy of every key and value.
std::map<std::string, int64_t> Snapshot();
// Logs the statistics at debug every 60 seconds from a background thread; once per process.
void StartPeriodicLogging();

}  // namespace rex::stats
