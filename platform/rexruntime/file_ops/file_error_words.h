// The cause of a failed file operation in the words a player reads: "Failed to write X: the
// disk is full." says what to do about it, where the system's own text ("No space left on
// device", or the same text for a disk that has no room for more files) does not.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace rex {

// The cause of `error` (an errno value) met while working on `path`, lower case and without a
// closing stop, to follow a colon. The path tells apart what one errno value covers: a full
// disk from one that has no room for more files, and which part of the path is a file where a
// folder should be.
std::string FileErrorCause(int error, const std::filesystem::path& path);
// The same for the error of a std::filesystem call; an error of another kind gives its message.
std::string FileErrorCause(const std::error_code& error, const std::filesystem::path& path);

}  // namespace rex
