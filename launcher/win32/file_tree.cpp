#include "file_tree.h"

#include <windows.h>

namespace launcher {
namespace {

bool IsDotEntry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Calls `visit` for each entry of the folder; false when listing fails for
// another reason than an empty or forbidden folder (`denied` tells which).
template <typename Visit>
bool ListFolder(const std::wstring& folder, bool& denied, DWORD& error_code, Visit visit) {
  denied = false;
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileExW(JoinPath(folder, L"*").c_str(), FindExInfoBasic, &entry,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    error_code = GetLastError();
    denied = error_code == ERROR_ACCESS_DENIED;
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
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    TreeEntry item;
    item.relative = prefix.empty() ? name : prefix + L"\\" + name;
    item.is_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item.size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    entries.push_back(item);
    if (item.is_folder) {
      failed_inside = !ListFolderTree(JoinPath(source, name), item.relative, L"", entries, error);
      return !failed_inside;
    }
    return true;
  });
  if (listed || failed_inside) return listed;
  if (denied) return true;
  error = L"cannot list the folder " + source + L" (" + std::to_wstring(code) + L")";
  return false;
}

}  // namespace

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  const wchar_t last = folder.back();
  return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<FileStamp> ReadFileStamp(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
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
  if (separator != std::wstring::npos && separator > 0) {
    CreateFolders(path.substr(0, separator), created);
  }
  if (CreateDirectoryW(path.c_str(), nullptr) && created != nullptr) created->push_back(path);
}

void RemoveTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    bool denied = false;
    DWORD code = 0;
    ListFolder(path, denied, code, [&](const WIN32_FIND_DATAW& entry) {
      RemoveTree(JoinPath(path, entry.cFileName));
      return true;
    });
  }
  RemoveDirectoryW(path.c_str());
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
  if (!ListTree(source, excluded, entries, error)) return false;
  for (const TreeEntry& entry : entries) {
    const std::wstring from = JoinPath(source, entry.relative);
    const std::wstring to = JoinPath(destination, entry.relative);
    if (entry.is_folder) {
      CreateFolders(to);
      continue;
    }
    CreateFolders(to.substr(0, to.find_last_of(L'\\')));
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
      error = L"copy failed: " + from + L" (" + std::to_wstring(GetLastError()) + L")";
      return false;
    }
  }
  return true;
}

}  // namespace launcher
