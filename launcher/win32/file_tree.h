// Files and folder trees through the wide-character Win32 file calls, at any
// path length: creating, removing and copying without following links or
// junctions, and writing files that are complete once they are closed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// `folder` + "\" + `name`.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// A '/'-separated relative path in UTF-8 as a Windows one.
std::wstring WindowsRelative(std::string_view relative);

// Below this many characters every file call takes a path as it is (a
// folder's name must leave room for an 8.3 file name within MAX_PATH).
inline constexpr std::size_t kExtendedPathFrom = MAX_PATH - 12;
// The longest path that the file calls take after "\\?\".
inline constexpr std::size_t kMaxExtendedPath = 32767;

// The path as the wide file calls take it at any length: one of
// kExtendedPathFrom characters or more in its full form after "\\?\"
// ("\\?\UNC\" for a share), shorter ones as they are.
std::wstring ExtendedPath(const std::wstring& path);

bool IsFile(const std::wstring& path);
bool IsFolder(const std::wstring& path);

struct FileStamp {
  uint64_t size = 0;        // bytes
  uint64_t write_time = 0;  // the last write, as a file time
};

// Size and last write of a file; nothing when there is no such file.
std::optional<FileStamp> ReadFileStamp(const std::wstring& path);

// Creates the folder and its missing parents; errors are left to the caller's
// next step, which fails on its own. The folders it made are appended to
// `created`, parents first, when it is given.
void CreateFolders(const std::wstring& path, std::vector<std::wstring>* created = nullptr);

// Removes the folder with everything in it; a link or junction inside is
// removed itself, never what it points to. Errors are ignored.
void RemoveTree(const std::wstring& path);

struct TreeEntry {
  std::wstring relative;  // below the listed folder, parts joined by '\'
  bool is_folder = false;
  uint64_t size = 0;  // of a file, in bytes
};

// Writes `bytes` into a new or emptied file and flushes it to the drive; 0,
// or the system error code (the file may then hold part of them).
DWORD WriteFileFlushed(const std::wstring& path, std::string_view bytes);
// Copies the file the same way.
DWORD CopyFileFlushed(const std::wstring& source, const std::wstring& target);

// Whether the two paths name one file (two hard links, or one name twice).
bool IsSameFile(const std::wstring& a, const std::wstring& b);

// Lists everything beneath `source`, each folder before what it holds,
// leaving out the top-level item named `excluded` (exact, case-sensitive;
// empty leaves out nothing) and passing over links, junctions and folders it
// may not open. On failure `error` names the folder it could not list.
bool ListTree(const std::wstring& source, const std::wstring& excluded,
              std::vector<TreeEntry>& entries, std::wstring& error);

// Copies everything beneath `source` into `destination`, replacing files,
// leaving out the top-level item named `excluded` (exact, case-sensitive;
// empty leaves out nothing) and passing over links, junctions and folders it
// may not open. On failure `error` names the file or folder.
bool CopyTreeExcept(const std::wstring& source, const std::wstring& destination,
                    const std::wstring& excluded, std::wstring& error);

}  // namespace launcher
