// The update archive through the wide Win32 file calls: the checks before
// staging, then every entry with a safe name into the staging folder.
#include "update_archive.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "core/archive_paths.h"
#include "core/text.h"
#include "core/update_journal.h"
#include "file_tree.h"
#include "update_helper.h"
#include "update_install.h"

namespace launcher {
namespace {

// The most common allocation unit (NTFS's default), for a drive that does
// not tell its own.
constexpr uint64_t kDefaultClusterBytes = 4096;

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file, out, piece, &read, &where) || read == 0) return false;
    out += read;
    offset += read;
    size -= read;
  }
  return true;
}

// A path that the file calls take, with room for `suffix` more characters
// and the "\\?\" before it.
bool FitsExtendedPath(const std::wstring& path, std::size_t suffix) {
  return path.size() + suffix + 4 < kMaxExtendedPath;
}

UpdateRefusal TooLongRefusal(const std::string& name) {
  UpdateRefusal refusal;
  refusal.kind = UpdateRefusalKind::kNameTooLong;
  refusal.name = name;
  return refusal;
}

// Sizes of the player's files that the helper backs up into the temporary folder.
std::vector<uint64_t> PlayerFileSizes(const std::wstring& install) {
  std::vector<uint64_t> sizes;
  std::vector<TreeEntry> entries;
  std::wstring ignored;
  ListTree(JoinPath(install, L"userdata"), L"cache", entries, ignored);
  for (const TreeEntry& entry : entries) {
    if (!entry.is_folder) sizes.push_back(entry.size);
  }
  for (const char* name : kBackedUpSettingsFiles) {
    if (const auto stamp = ReadFileStamp(JoinPath(install, Utf8ToWide(name)))) {
      sizes.push_back(stamp->size);
    }
  }
  return sizes;
}

std::wstring SystemError(const wchar_t* what, DWORD code) {
  return std::wstring(what) + L" (system error " + std::to_wstring(code) + L")";
}

bool ExtractFile(const ZipArchive& archive, const ZipEntry& entry, const std::wstring& target,
                 std::wstring& error) {
  // The staging folder starts empty, so a file that is already there was
  // written by another entry, under a name that FindRepeatedName does not
  // see as the same (a short name of a form it does not know).
  const HANDLE file = CreateFileW(ExtendedPath(target).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_FILE_EXISTS
                ? std::wstring(L"a file of this name is already in the staging folder")
                : SystemError(L"cannot create the file", code);
    return false;
  }
  std::string reason;
  DWORD write_error = 0;
  const bool ok = ExtractZipEntry(
      archive, entry,
      [&](const uint8_t* data, std::size_t size) {
        // A write may take only part of the data (at the end of a disk's
        // room): the rest goes again, and the system says why it cannot.
        while (size > 0) {
          DWORD written = 0;
          if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
            write_error = GetLastError();
            if (write_error == 0) write_error = ERROR_WRITE_FAULT;
            return false;
          }
          data += written;
          size -= written;
        }
        return true;
      },
      reason);
  CloseHandle(file);
  if (!ok) {
    error =
        write_error != 0 ? SystemError(L"cannot write the file", write_error) : Utf8ToWide(reason);
  }
  return ok;
}

}  // namespace

UpdateArchive::~UpdateArchive() {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool OpenUpdateArchive(const std::wstring& path, UpdateArchive& archive, std::wstring& error) {
  archive.file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  if (archive.file == INVALID_HANDLE_VALUE || !GetFileSizeEx(archive.file, &size)) {
    error = SystemError(L"cannot open the archive", GetLastError());
    return false;
  }
  archive.size = static_cast<uint64_t>(size.QuadPart);
  std::string reason;
  const HANDLE handle = archive.file;
  if (!OpenZipArchive(
          archive.size,
          [handle](uint64_t offset, void* buffer, std::size_t length) {
            return ReadAt(handle, offset, buffer, length);
          },
          archive.zip, reason)) {
    error = Utf8ToWide(reason);
    return false;
  }
  return true;
}

// Which of two entries that Windows writes to one file would be installed
// depends on their order, so such an archive is refused. Names are compared
// as the file system compares them; only folder entries may repeat, and no
// file may have the name of another entry's folder. A short
// name of another entry is refused whether or not the staging drive makes
// short names, since the installation's drive may.
UpdateRefusal FindRepeatedName(const ZipArchive& archive) {
  struct Name {
    std::wstring comparable;
    const ZipEntry* entry;
  };
  std::vector<Name> names;
  std::vector<std::string> folded;  // upper case, as the file system compares
  for (const ZipEntry& entry : archive.entries) {
    const std::string comparable = ComparableArchiveName(entry.name);
    if (comparable.empty()) continue;
    names.push_back({Utf8ToWide(comparable), &entry});
    std::wstring upper = names.back().comparable;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    folded.push_back(WideToUtf8(upper.data(), upper.size()));
  }
  UpdateRefusal refusal;
  if (const auto alias = FindShortNameAlias(folded)) {
    refusal.kind = UpdateRefusalKind::kShortNameClash;
    refusal.name = names[alias->first].entry->name;
    refusal.other = names[alias->second].entry->name;
    return refusal;
  }
  // A file of the name that another entry has as a folder: one of them
  // cannot be staged.
  std::map<std::string, std::size_t> folders;  // folded folder -> an entry beneath it
  for (std::size_t i = 0; i < folded.size(); ++i) {
    for (std::size_t slash = folded[i].find('/'); slash != std::string::npos;
         slash = folded[i].find('/', slash + 1)) {
      folders.try_emplace(folded[i].substr(0, slash), i);
    }
  }
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto folder = folders.find(folded[i]);
    if (names[i].entry->is_directory || folder == folders.end()) continue;
    refusal.kind = UpdateRefusalKind::kRepeatedName;
    refusal.name = names[i].entry->name;
    refusal.other = names[folder->second].entry->name;
    return refusal;
  }
  const auto compare = [](const Name& a, const Name& b) {
    return CompareStringOrdinal(a.comparable.data(), static_cast<int>(a.comparable.size()),
                                b.comparable.data(), static_cast<int>(b.comparable.size()), TRUE);
  };
  std::stable_sort(names.begin(), names.end(),
                   [&](const Name& a, const Name& b) { return compare(a, b) == CSTR_LESS_THAN; });
  for (std::size_t i = 1; i < names.size(); ++i) {
    const ZipEntry& first = *names[i - 1].entry;
    const ZipEntry& second = *names[i].entry;
    if (compare(names[i - 1], names[i]) != CSTR_EQUAL ||
        (first.is_directory && second.is_directory)) {
      continue;
    }
    refusal.kind = UpdateRefusalKind::kRepeatedName;
    refusal.name = first.name;
    refusal.other = second.name;
    return refusal;
  }
  return refusal;
}

UpdateRefusal QueryDriveSpace(const std::wstring& folder, DriveSpace& drive) {
  UpdateRefusal refusal;
  wchar_t root[MAX_PATH * 4] = {};
  ULARGE_INTEGER available{};
  if (!GetVolumePathNameW(folder.c_str(), root, MAX_PATH * 4) ||
      !GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    refusal.kind = UpdateRefusalKind::kSpaceUnknown;
    refusal.system_error = GetLastError();
    refusal.drive.drive = WideToUtf8(folder);
    return refusal;
  }
  drive.drive = WideToUtf8(root);
  drive.free = available.QuadPart;
  DWORD sectors_per_cluster = 0;
  DWORD bytes_per_sector = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  drive.cluster =
      GetDiskFreeSpaceW(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters) &&
              sectors_per_cluster * bytes_per_sector != 0
          ? uint64_t{sectors_per_cluster} * bytes_per_sector
          : kDefaultClusterBytes;
  drive.needed = 0;
  return refusal;
}

std::wstring StagingFolder(const std::wstring& temp_folder) {
  return JoinPath(temp_folder, L"tw1_update_staging");
}

UpdateRefusal CheckUpdateArchive(const UpdateArchive& archive, const std::wstring& temp_folder,
                                 const std::wstring& install_folder, UpdatePlan& plan) {
  UpdateRefusal refusal;
  if (HasUnfinishedUpdate(install_folder)) {
    refusal.kind = UpdateRefusalKind::kUnfinishedUpdate;
    return refusal;
  }
  refusal = FindRepeatedName(archive.zip);
  if (refusal.kind != UpdateRefusalKind::kNone) return refusal;
  refusal = PlanUpdate(archive.zip.entries, plan);
  if (refusal.kind != UpdateRefusalKind::kNone) return refusal;
  const std::wstring staging = StagingFolder(temp_folder);
  const std::size_t suffix = Utf8ToWide(kNewFileSuffix).size();  // as long as the saved one's
  for (std::size_t i = 0; i < plan.staged.size(); ++i) {
    if (!FitsExtendedPath(JoinPath(staging, WindowsRelative(plan.staged[i])), 0)) {
      return TooLongRefusal(archive.zip.entries[i].name);
    }
  }
  for (const PlannedFile* file : PlannedFiles(plan)) {
    if (!FitsExtendedPath(JoinPath(install_folder, WindowsRelative(file->relative)), suffix)) {
      return TooLongRefusal(archive.zip.entries[file->entry].name);
    }
  }

  uint64_t unpacked = 0;
  for (const ZipEntry& entry : archive.zip.entries) {
    if (entry.is_directory) continue;
    // The reader refuses data past the declared size, so the sum bounds what is written.
    unpacked = AddBytes(unpacked, entry.uncompressed_size);
  }
  refusal = CheckUnpackedSize(archive.size, unpacked);
  if (refusal.kind != UpdateRefusalKind::kNone) return refusal;

  DriveSpace temp;
  DriveSpace install;
  refusal = QueryDriveSpace(temp_folder, temp);
  if (refusal.kind == UpdateRefusalKind::kNone) refusal = QueryDriveSpace(install_folder, install);
  if (refusal.kind != UpdateRefusalKind::kNone) return refusal;
  for (const ZipEntry& entry : archive.zip.entries) {
    if (!entry.is_directory) {
      temp.needed = AddBytes(temp.needed, ClusterBytes(entry.uncompressed_size, temp.cluster));
    }
  }
  for (const uint64_t size : PlayerFileSizes(install_folder)) {
    temp.needed = AddBytes(temp.needed, ClusterBytes(size, temp.cluster));
  }
  for (const PlannedFile* file : PlannedFiles(plan)) {
    install.needed = AddBytes(install.needed, ClusterBytes(file->size, install.cluster));
  }
  const std::string journal =
      FormatUpdateJournal(PlanInstallSteps(plan, staging, install_folder).steps);
  install.needed = AddBytes(install.needed, ClusterBytes(journal.size(), install.cluster));
  return CheckDriveSpace({temp, install});
}

bool ExtractZip(const UpdateArchive& archive, const UpdatePlan& plan,
                const std::wstring& staging_folder, std::wstring& error) {
  RemoveTree(staging_folder);
  CreateFolders(staging_folder);
  for (std::size_t i = 0; i < archive.zip.entries.size(); ++i) {
    const ZipEntry& entry = archive.zip.entries[i];
    const std::wstring target = JoinPath(staging_folder, WindowsRelative(plan.staged[i]));
    if (entry.is_directory) {
      CreateFolders(target);
      continue;
    }
    CreateFolders(target.substr(0, target.find_last_of(L'\\')));
    std::wstring reason_text;
    if (!ExtractFile(archive.zip, entry, target, reason_text)) {
      error = L"extract failed: " + Utf8ToWide(entry.name.data(), entry.name.size()) + L" - " +
              reason_text;
      return false;
    }
  }
  UpdateLog(L"stage: extracted " + std::to_wstring(archive.zip.entries.size()) + L" entries to " +
            staging_folder);
  return true;
}

}  // namespace launcher
