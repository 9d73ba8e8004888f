// Opening the files the runtime writes (the log, the perf CSV), which the settings may point
// anywhere.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace rex {

// open(2) of `path` with `flags` and `mode`, except that a pipe nobody reads fails at once
// (ENXIO) instead of holding the caller until something reads it. The descriptor that comes back
// blocks as usual.
int OpenForWriting(const std::filesystem::path& path, int flags, mode_t mode);

}  // namespace rex
