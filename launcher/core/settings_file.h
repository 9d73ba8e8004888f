// Shared helpers of the launcher's two settings files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

enum class FileReadResult {
  Loaded,      // the file was read
  Missing,     // no file at the path
  Unreadable,  // something is there but could not be read; never replace it
};

// The whole file as bytes.
FileReadResult ReadFileBytes(const std::filesystem::path& path, std::string& bytes);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`,
// so a crash mid-write leaves the old file whole. False when anything failed.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Path as UTF-8 text (for messages and command lines).
std::string PathToUtf8(const std::filesystem::path& path);

// Space, tab, CR or LF: what both readers trim.
bool IsBlank(char c);

struct FileLine {
  std::string text;  // without its line end
  std::string end;   // "\r\n", "\n" or "" for a last line without one
};

// The bytes cut at each LF; a CR just before it belongs to the line end.
std::vector<FileLine> SplitLines(const std::string& bytes);

}  // namespace launcher
