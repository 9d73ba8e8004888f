// The largest settings file the game reads, which the launcher reads up to as well, so that it
// never calls a file unreadable that the game reads, or the other way round.
#pragma once

#include <cstdint>

namespace rex {

// A settings file is a few kilobytes; a larger one than this is not read into memory (a link to
// a device, or a sparse file, would never end).
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 64u << 20;

}  // namespace rex
