// Shared helpers of the launcher's two settings files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings_file_limit.h"

namespace launcher {

enum class FileReadResult {
  Loaded,      // the file was read
  Missing,     // no file at the path
  Unreadable,  // something is there but could not be read; never replace it
  TooLarge,    // a file larger than the game reads; never read, never replaced
};

// The whole file as bytes. Only a regular file of at most
// rex::kMaxSettingsFileBytes (the game's own limit) is read; a larger one is
// TooLarge, and anything else there Unreadable. `file_size`, when given,
// gets the size of a regular file.
FileReadResult ReadFileBytes(const std::filesystem::path& path, std::string& bytes,
                             std::uintmax_t* file_size = nullptr);

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk and
// renames it over `path`, then flushes the folder, so a crash or a power cut
// at any point leaves either the old file or the new one whole. False when
// anything failed (the old file is then untouched).
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The steps of WriteFileAtomically, in order.
enum class AtomicWriteStep {
  TemporaryCreated,  // "<path>.tmp" exists, empty
  TemporaryWritten,  // it holds the bytes, maybe not yet on the disk
  TemporarySynced,   // its bytes are on the disk
  Renamed,           // it replaced `path`; the folder is not yet flushed
  FolderSynced,      // done
};

// Test hook: the observer is called at each step of every WriteFileAtomically
// (the kill tests stop the process there); none by default.
using AtomicWriteObserver = void (*)(const std::filesystem::path& path, AtomicWriteStep step);
void SetAtomicWriteObserverForTesting(AtomicWriteObserver observer);

// True when the file is there and marked read-only: the player's to keep.
bool IsReadOnlyFile(const std::filesystem::path& path);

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
