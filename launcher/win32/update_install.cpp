#include "update_install.h"

#include <optional>

#include "file_tree.h"
#include "update_archive.h"
#include "update_helper.h"

namespace launcher {
namespace {

constexpr DWORD kCopyRetryMs = 250;

std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// Copies with up to `attempts` attempts; 0, or the last attempt's error code.
DWORD CopyWithRetries(const std::wstring& source, const std::wstring& target, int attempts) {
  DWORD code = ERROR_GEN_FAILURE;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (CopyFileW(source.c_str(), target.c_str(), FALSE)) return 0;
    code = GetLastError();
    Sleep(kCopyRetryMs);
  }
  return code;
}

}  // namespace

UpdateRefusal CheckInstallFits(const std::vector<InstallItem>& items,
                               const std::vector<uint64_t>& player_files,
                               const InstallJournal& journal) {
  DriveSpace saved;
  DriveSpace install;
  CreateFolders(journal.saved_folder);
  UpdateRefusal refusal = QueryDriveSpace(journal.saved_folder, saved);
  if (refusal.kind == UpdateRefusalKind::kNone) {
    refusal = QueryDriveSpace(journal.install_folder, install);
  }
  if (refusal.kind != UpdateRefusalKind::kNone) return refusal;
  for (const uint64_t size : player_files) {
    saved.needed = AddBytes(saved.needed, ClusterBytes(size, saved.cluster));
  }
  for (const InstallItem& item : items) {
    const std::optional<FileStamp> old =
        ReadFileStamp(JoinPath(journal.install_folder, item.relative));
    const uint64_t old_bytes = old ? ClusterBytes(old->size, install.cluster) : 0;
    const uint64_t new_bytes = ClusterBytes(item.size, install.cluster);
    if (old) saved.needed = AddBytes(saved.needed, ClusterBytes(old->size, saved.cluster));
    if (new_bytes > old_bytes) install.needed = AddBytes(install.needed, new_bytes - old_bytes);
  }
  return CheckDriveSpace({saved, install});
}

void InstallFolder(InstallJournal& journal, const std::wstring& relative) {
  CreateFolders(JoinPath(journal.install_folder, relative), &journal.folders);
}

bool InstallFile(InstallJournal& journal, const InstallItem& item, int attempts,
                 const std::wstring& label, std::wstring& error) {
  InstallJournal::File noted;
  noted.target = JoinPath(journal.install_folder, item.relative);
  const std::optional<FileStamp> old = ReadFileStamp(noted.target);
  if (old) {
    noted.saved = JoinPath(journal.saved_folder, item.relative);
    noted.stamp = *old;
    CreateFolders(Parent(noted.saved));
  } else {
    CreateFolders(Parent(noted.target), &journal.folders);
    journal.files.push_back(noted);
  }
  // A file still held open cannot be saved either: both wait for it.
  bool saved = !old;
  DWORD code = ERROR_GEN_FAILURE;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (!saved && CopyFileW(noted.target.c_str(), noted.saved.c_str(), FALSE)) {
      saved = true;
      journal.files.push_back(noted);
    }
    if (saved && CopyFileW(item.source.c_str(), noted.target.c_str(), FALSE)) return true;
    code = GetLastError();
    Sleep(kCopyRetryMs);
  }
  error = L"copy failed: " + label + L" (" + std::to_wstring(code) + L")";
  return false;
}

bool RollBack(InstallJournal& journal, std::size_t file_mark, std::size_t folder_mark) {
  bool complete = true;
  std::size_t restored = 0;
  std::size_t removed = 0;
  while (journal.files.size() > file_mark) {
    const InstallJournal::File file = journal.files.back();
    journal.files.pop_back();
    const std::optional<FileStamp> now = ReadFileStamp(file.target);
    if (file.saved.empty()) {
      if (!now) continue;
      SetFileAttributesW(file.target.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (DeleteFileW(file.target.c_str())) {
        ++removed;
        continue;
      }
      UpdateLog(L"rollback FAILED: cannot remove the new " + file.target + L" (" +
                std::to_wstring(GetLastError()) + L")");
      complete = false;
      continue;
    }
    // A copy that failed before it wrote anything left the file as it was.
    if (now && now->size == file.stamp.size && now->write_time == file.stamp.write_time) continue;
    const DWORD code = CopyWithRetries(file.saved, file.target, kLockedFileAttempts);
    if (code == 0) {
      ++restored;
      continue;
    }
    UpdateLog(L"rollback FAILED: cannot put back " + file.target + L" (" + std::to_wstring(code) +
              L"); its previous copy is " + file.saved);
    complete = false;
  }
  while (journal.folders.size() > folder_mark) {
    RemoveDirectoryW(journal.folders.back().c_str());
    journal.folders.pop_back();
  }
  UpdateLog(L"rollback: replaced files put back: " + std::to_wstring(restored) +
            L"; new files removed: " + std::to_wstring(removed));
  return complete;
}

}  // namespace launcher
