// The update archive through the wide Win32 file calls: the checks before
// staging, then every entry with a safe name into the staging folder.
#include "update_archive.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/archive_paths.h"
#include "core/text.h"
#include "file_tree.h"
#include "update_helper.h"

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

std::wstring SystemError(const wchar_t* what, DWORD code) {
  return std::wstring(what) + L" (system error " + std::to_wstring(code) + L")";
}

// The full form of `path`, for the check that a target stays inside the folder.
std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 4] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) return {};
  return std::wstring(buffer, length);
}

bool ExtractFile(const ZipArchive& archive, const ZipEntry& entry, const std::wstring& target,
                 std::wstring& error) {
  // The staging folder starts empty, so a file that is already there was
  // written by another entry, under a name that FindRepeatedName does not
  // see as the same (a short name of a form it does not know).
  const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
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
// as the file system compares them; only folder entries may repeat. A short
// name of another entry is refused whether or not the staging drive makes
// short names, since the installation's drive may.
bool FindRepeatedName(const ZipArchive& archive, std::wstring& error) {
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
  if (const auto alias = FindShortNameAlias(folded)) {
    const ZipEntry& short_one = *names[alias->first].entry;
    const ZipEntry& long_one = *names[alias->second].entry;
    error = L"the archive holds one name twice: " +
            Utf8ToWide(short_one.name.data(), short_one.name.size()) +
            L" may be the short name of " + Utf8ToWide(long_one.name.data(), long_one.name.size());
    return true;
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
    error = L"the archive holds one name twice: " +
            Utf8ToWide(first.name.data(), first.name.size()) + L" and " +
            Utf8ToWide(second.name.data(), second.name.size());
    return true;
  }
  return false;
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

UpdateRefusal CheckArchiveFits(const UpdateArchive& archive, const std::wstring& staging_parent,
                               const std::wstring& install_folder) {
  uint64_t unpacked = 0;
  for (const ZipEntry& entry : archive.zip.entries) {
    if (entry.is_directory) continue;
    // The reader refuses data past the declared size, so the sum bounds what is written.
    unpacked = AddBytes(unpacked, entry.uncompressed_size);
  }
  UpdateRefusal refusal = CheckUnpackedSize(archive.size, unpacked);
  if (refusal.kind != UpdateRefusalKind::kNone) return refusal;
  DriveSpace staging;
  DriveSpace install;
  refusal = QueryDriveSpace(staging_parent, staging);
  if (refusal.kind == UpdateRefusalKind::kNone) refusal = QueryDriveSpace(install_folder, install);
  if (refusal.kind != UpdateRefusalKind::kNone) return refusal;
  for (const ZipEntry& entry : archive.zip.entries) {
    if (entry.is_directory) continue;
    staging.needed =
        AddBytes(staging.needed, ClusterBytes(entry.uncompressed_size, staging.cluster));
    install.needed =
        AddBytes(install.needed, ClusterBytes(entry.uncompressed_size, install.cluster));
  }
  return CheckDriveSpace({staging, install});
}

bool ExtractZip(const UpdateArchive& archive, const std::wstring& staging_folder,
                std::wstring& error) {
  RemoveTree(staging_folder);
  CreateFolders(staging_folder);
  const std::wstring root = FullPath(staging_folder);
  for (const ZipEntry& entry : archive.zip.entries) {
    const std::wstring name = Utf8ToWide(entry.name.data(), entry.name.size());
    const std::optional<std::string> relative = SafeArchivePath(entry.name);
    if (!relative) {
      UpdateLog(L"skip: unsafe entry name " + name);
      continue;
    }
    std::wstring target = JoinPath(staging_folder, Utf8ToWide(*relative));
    for (wchar_t& c : target) {
      if (c == L'/') c = L'\\';
    }
    const std::wstring full = FullPath(target);
    if (root.empty() || full.size() <= root.size() + 1 || full.compare(0, root.size(), root) != 0 ||
        (root.back() != L'\\' && full[root.size()] != L'\\')) {
      UpdateLog(L"skip: entry outside the staging folder " + name);
      continue;
    }
    if (entry.is_directory) {
      CreateFolders(full);
      continue;
    }
    CreateFolders(full.substr(0, full.find_last_of(L'\\')));
    std::wstring reason_text;
    if (!ExtractFile(archive.zip, entry, full, reason_text)) {
      error = L"extract failed: " + name + L" - " + reason_text;
      return false;
    }
  }
  UpdateLog(L"stage: extracted " + std::to_wstring(archive.zip.entries.size()) + L" entries to " +
            staging_folder);
  return true;
}

}  // namespace launcher
