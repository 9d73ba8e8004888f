// Folder trees through the wide-character Win32 file calls: creating,
// removing and copying without following links or junctions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

// `folder` + "\" + `name`.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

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
