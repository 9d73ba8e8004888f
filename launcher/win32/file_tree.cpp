/*
 * Wraps the wide Win32 file calls in helpers that pass paths through ExtendedPath, so long ones
 * work too. Tree work rests on ListFolder, which calls back for each entry: ListFolderTree turns
 * that into a flat list, which CopyTreeExcept walks, while RemoveTree deletes as it goes. Both
 * flushed writers share the loop in WriteFlushed and differ in the callback that supplies the next
 * piece. No state is kept between calls.
 */
#include "file_tree.h"

#include <vector>

#include "core/text.h"

namespace launcher {
namespace {

constexpr DWORD kCopyChunkBytes = 1 << 20;

// A listing can report the folder itself and its parent as entries; following them would recurse
// without end or climb out of the tree.
bool IsDotEntry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

DWORD Attributes(const std::wstring& path) {
  return GetFileAttributesW(ExtendedPath(path).c_str());
}

// Calls `visit` for each entry of the folder; false when listing fails for
// another reason than an empty or forbidden folder (`denied` tells which).
template <typename Visit>
bool ListFolder(const std::wstring& folder, bool& denied, DWORD& error_code, Visit visit) {
  denied = false;
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileExW(ExtendedPath(JoinPath(folder, L"*")).c_str(), FindExInfoBasic,
                                 &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    error_code = GetLastError();
    denied = error_code == ERROR_ACCESS_DENIED;
    // This code alone does not prove that the folder exists, so IsFolder has to confirm it before
    // an empty listing counts as success.
    return error_code == ERROR_FILE_NOT_FOUND && IsFolder(folder);
  }
  bool ok = true;
  do {
    if (IsDotEntry(entry.cFileName)) continue;
    if (!visit(entry)) {
      ok = false;
      break;
    }
  } while (FindNextFileW(find, &entry));
  // The last error belongs to FindNextFileW only when no visit stopped the loop, hence the test of
  // `ok` first. It is read before FindClose, which could change it.
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) {
    error_code = GetLastError();
    ok = false;
  }
  FindClose(find);
  return ok;
}

bool ListFolderTree(const std::wstring& source, const std::wstring& prefix,
                    const std::wstring& excluded, std::vector<TreeEntry>& entries,
                    std::wstring& error) {
  bool denied = false;
  DWORD code = 0;
  bool failed_inside = false;
  const bool listed = ListFolder(source, denied, code, [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring name = entry.cFileName;
    if (!excluded.empty() && name == excluded) return true;
    // Skipped before the recursion below, so the listing stays inside `source` and cannot loop
    // through a junction.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    TreeEntry item;
    item.relative = prefix.empty() ? name : prefix + L"\\" + name;
    item.is_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967296 + 5 = 4294967301
    // bytes.
    item.size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    entries.push_back(item);
    if (item.is_folder) {
      // The empty exclusion passed down is what limits `excluded` to the top level. The folder's
      // own entry is already in the list, so it precedes its contents.
      failed_inside = !ListFolderTree(JoinPath(source, name), item.relative, L"", entries, error);
      return !failed_inside;
    }
    return true;
  });
  // After a failure further down, `error` already names the deeper folder and must not be
  // overwritten with this one.
  if (listed || failed_inside) return listed;
  // A folder that may not be opened counts as an empty one; at the top level this means success
  // with no entries.
  if (denied) return true;
  error = L"cannot list the folder " + source + L" (" + std::to_wstring(code) + L")";
  return false;
}

// Writes what `read` gives into a new or emptied file, flushes and closes it.
template <typename Read>
DWORD WriteFlushed(const std::wstring& path, Read read) {
  const HANDLE file = CreateFileW(ExtendedPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD code = 0;
  std::string_view piece;
  // `read` sets the next piece and returns an error code; an empty piece with code 0 ends the
  // data. An error from reading or writing ends the loop, skips the flush and becomes the result.
  while (code == 0 && (code = read(piece)) == 0 && !piece.empty()) {
    // A write may take only part of the data (at the end of a drive's room):
    // the rest goes again, and the system then says why it cannot.
    while (!piece.empty()) {
      DWORD written = 0;
      if (!WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) ||
          written == 0) {
        // A write of zero bytes may leave no error behind; returning 0 would then report success.
        code = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        break;
      }
      piece.remove_prefix(written);
    }
  }
  if (code == 0 && !FlushFileBuffers(file)) code = GetLastError();
  CloseHandle(file);
  return code;
}

bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Asking for no access rights and sharing everything lets a file that is in use be identified;
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open folders.
  const HANDLE file = CreateFileW(ExtendedPath(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return ok;
}

}  // namespace

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  const wchar_t last = folder.back();
  return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

std::wstring WindowsRelative(std::string_view relative) {
  std::wstring path = Utf8ToWide(relative.data(), relative.size());
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::wstring ExtendedPath(const std::wstring& path) {
  if (path.size() < kExtendedPathFrom || path.rfind(L"\\\\?\\", 0) == 0) return path;
  // The first call returns the room needed including the final null, the second the length without
  // it, so a length not below `needed` means the path did not fit. The full form is required
  // because the system does not resolve relative parts or '/' after the prefix.
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  // A share loses its two leading backslashes: \\server\share\x becomes \\?\UNC\server\share\x.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::wstring& path) {
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass for a folder.
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<FileStamp> ReadFileStamp(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(ExtendedPath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return FileStamp{(static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                   (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                       data.ftLastWriteTime.dwLowDateTime};
}

void CreateFolders(const std::wstring& path, std::vector<std::wstring>* created) {
  if (path.empty() || IsFolder(path)) return;
  const std::size_t separator = path.find_last_of(L"\\/");
  // The recursion climbs until a parent exists or no separator is left; a separator at index 0 has
  // no parent name before it.
  if (separator != std::wstring::npos && separator > 0) {
    CreateFolders(path.substr(0, separator), created);
  }
  if (CreateDirectoryW(ExtendedPath(path).c_str(), nullptr) && created != nullptr) {
    created->push_back(path);
  }
}

void RemoveTree(const std::wstring& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const std::wstring extended = ExtendedPath(path);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // DeleteFileW refuses a read-only file, so its attributes are reset first.
    SetFileAttributesW(extended.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(extended.c_str());
    return;
  }
  // A link or junction is not listed, because that would delete the contents of its target;
  // RemoveDirectoryW below removes the link alone.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    bool denied = false;
    DWORD code = 0;
    ListFolder(path, denied, code, [&](const WIN32_FIND_DATAW& entry) {
      RemoveTree(JoinPath(path, entry.cFileName));
      return true;
    });
  }
  // This fails while the folder still holds something, so an item that could not be deleted keeps
  // its parent folders too.
  RemoveDirectoryW(extended.c_str());
}

DWORD WriteFileFlushed(const std::wstring& path, std::string_view bytes) {
  // Each call cuts the next chunk off the front of `bytes`: 2.5 MiB goes out as 1, 1 and 0.5 MiB,
  // then an empty piece ends the loop. Empty input leaves an empty file.
  return WriteFlushed(path, [&bytes](std::string_view& piece) -> DWORD {
    piece = bytes.substr(0, kCopyChunkBytes);
    bytes.remove_prefix(piece.size());
    return 0;
  });
}

DWORD CopyFileFlushed(const std::wstring& source, const std::wstring& target) {
  const HANDLE from = CreateFileW(ExtendedPath(source).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // The source is opened before the target is emptied, so an unreadable source leaves an existing
  // target as it was.
  if (from == INVALID_HANDLE_VALUE) return GetLastError();
  std::vector<char> buffer(kCopyChunkBytes);
  const DWORD code = WriteFlushed(target, [&](std::string_view& piece) -> DWORD {
    DWORD read = 0;
    if (!ReadFile(from, buffer.data(), kCopyChunkBytes, &read, nullptr)) return GetLastError();
    // The piece points into `buffer`, which the next read overwrites; WriteFlushed has written all
    // of it by then. At the end of the file ReadFile succeeds with 0 bytes, which gives the empty
    // piece.
    piece = std::string_view(buffer.data(), read);
    return 0;
  });
  CloseHandle(from);
  return code;
}

bool IsSameFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  // A file index is unique only within its volume, so the serial number must match as well. A path
  // that cannot be opened makes the answer false.
  return FileIdentity(a, first) && FileIdentity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool ListTree(const std::wstring& source, const std::wstring& excluded,
              std::vector<TreeEntry>& entries, std::wstring& error) {
  entries.clear();
  return ListFolderTree(source, L"", excluded, entries, error);
}

bool CopyTreeExcept(const std::wstring& source, const std::wstring& destination,
                    const std::wstring& excluded, std::wstring& error) {
  CreateFolders(destination);
  std::vector<TreeEntry> entries;
  // The list is complete before the first copy, so files copied here cannot join it. A listing
  // failure leaves just the destination folder behind.
  if (!ListTree(source, excluded, entries, error)) return false;
  for (const TreeEntry& entry : entries) {
    const std::wstring from = JoinPath(source, entry.relative);
    const std::wstring to = JoinPath(destination, entry.relative);
    if (entry.is_folder) {
      CreateFolders(to);
      continue;
    }
    CreateFolders(to.substr(0, to.find_last_of(L'\\')));
    // FALSE permits replacing an existing file. A failure stops at this file and keeps those
    // already copied.
    if (!CopyFileW(ExtendedPath(from).c_str(), ExtendedPath(to).c_str(), FALSE)) {
      error = L"copy failed: " + from + L" (" + std::to_wstring(GetLastError()) + L")";
      return false;
    }
  }
  return true;
}

}  // namespace launcher
