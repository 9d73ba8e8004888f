// ExtractZip: the update archive into the staging folder, through the wide
// Win32 file calls, with every entry name checked first.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/archive_paths.h"
#include "core/text.h"
#include "core/zip_reader.h"
#include "file_tree.h"
#include "update_helper.h"

namespace launcher {
namespace {

// Closes the handle on every way out of a function. INVALID_HANDLE_VALUE, not null, means "none",
// because that is what CreateFileW returns on failure. Copying is forbidden, as two owners would
// close one handle twice.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Reads exactly `size` bytes or fails; reaching the end of the file early is a failure. The offset
// goes in through OVERLAPPED, so a read does not depend on where the previous one left the file
// pointer.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a 32-bit count, so large requests are split: 2.5 GiB is read as 1, 1 and 0.5
    // GiB. A shorter read than asked for is carried on by the loop.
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
  // When the buffer is too small the call returns the size it needs, which is at least 1040 here.
  // The empty result makes ExtractZip skip the entry, for the root as well as for a target.
  if (length == 0 || length >= MAX_PATH * 4) return {};
  return std::wstring(buffer, length);
}

// Which of two entries that Windows writes to one file would be installed
// depends on their order, so such an archive is refused. Names are compared
// as the file system compares them; only folder entries may repeat.
bool FindRepeatedName(const ZipArchive& archive, std::wstring& error) {
  struct Name {
    std::wstring comparable;
    const ZipEntry* entry;
  };
  // Holds pointers into archive.entries, which must not change while the list is in use.
  std::vector<Name> names;
  for (const ZipEntry& entry : archive.entries) {
    const std::string comparable = ComparableArchiveName(entry.name);
    if (!comparable.empty()) names.push_back({Utf8ToWide(comparable), &entry});
  }
  const auto compare = [](const Name& a, const Name& b) {
    return CompareStringOrdinal(a.comparable.data(), static_cast<int>(a.comparable.size()),
                                b.comparable.data(), static_cast<int>(b.comparable.size()), TRUE);
  };
  // Sorting puts equal names side by side, so comparing neighbours is enough. "Data/A.txt" and
  // "data/a.TXT" end up adjacent and equal, since case is ignored. The stable sort keeps equal
  // names in archive order for the message.
  std::stable_sort(names.begin(), names.end(),
                   [&](const Name& a, const Name& b) { return compare(a, b) == CSTR_LESS_THAN; });
  for (std::size_t i = 1; i < names.size(); ++i) {
    const ZipEntry& first = *names[i - 1].entry;
    const ZipEntry& second = *names[i].entry;
    // A folder may be listed twice, but a file equal to a folder is refused: in a run of equal
    // names with a file among them, at least one neighbouring pair includes that file.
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

bool ExtractFile(const ZipArchive& archive, const ZipEntry& entry, const std::wstring& target,
                 std::wstring& error) {
  // The staging folder starts empty, so a file that is already there was
  // written by another entry, under a name that the check above does not
  // see as the same (a short 8.3 name, for one).
  FileHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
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
        DWORD written = 0;
        if (WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) &&
            written == size) {
          return true;
        }
        // Kept at once, because later system calls may replace the thread's last error.
        write_error = GetLastError();
        return false;
      },
      reason);
  if (!ok) {
    // A system code means that writing failed; otherwise the zip reader's own reason is reported.
    error =
        write_error != 0 ? SystemError(L"cannot write the file", write_error) : Utf8ToWide(reason);
  }
  return ok;
}

}  // namespace

bool ExtractZip(const std::wstring& archive_path, const std::wstring& staging_folder,
                std::wstring& error) {
  // Leftovers of an earlier attempt have to go first: ExtractFile creates each file with
  // CREATE_NEW and would fail on them.
  RemoveTree(staging_folder);
  CreateFolders(staging_folder);

  FileHandle file(CreateFileW(archive_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size)) {
    error = L"zip open failed: " + SystemError(L"cannot open the archive", GetLastError());
    return false;
  }
  ZipArchive archive;
  std::string reason;
  // The archive reads through this handle during extraction too, not just while it is opened.
  // `file` is declared before `archive` and therefore outlives it.
  const HANDLE handle = file.get();
  if (!OpenZipArchive(
          static_cast<uint64_t>(size.QuadPart),
          [handle](uint64_t offset, void* buffer, std::size_t length) {
            return ReadAt(handle, offset, buffer, length);
          },
          archive, reason)) {
    error = L"zip open failed: " + Utf8ToWide(reason);
    return false;
  }
  // Done before the first entry is written, so a refused archive leaves nothing of its own in the
  // staging folder.
  if (FindRepeatedName(archive, error)) return false;

  const std::wstring root = FullPath(staging_folder);
  for (const ZipEntry& entry : archive.entries) {
    const std::wstring name = Utf8ToWide(entry.name.data(), entry.name.size());
    const std::optional<std::string> relative = SafeArchivePath(entry.name);
    // An unusable name is logged and passed over; it does not make the extraction fail, unlike an
    // error while writing a file.
    if (!relative) {
      UpdateLog(L"skip: unsafe entry name " + name);
      continue;
    }
    std::wstring target = JoinPath(staging_folder, Utf8ToWide(*relative));
    for (wchar_t& c : target) {
      if (c == L'/') c = L'\\';
    }
    const std::wstring full = FullPath(target);
    // A common prefix is not enough; a separator must follow it. With the root C:\T\stage, the
    // path C:\T\stage2\x.dll shares all 10 characters but has "2" at index 10 and is skipped. A
    // root that ends with a backslash already contains the separator. The size test rejects the
    // root itself and an empty path, and keeps the index within the string.
    if (root.empty() || full.size() <= root.size() + 1 || full.compare(0, root.size(), root) != 0 ||
        (root.back() != L'\\' && full[root.size()] != L'\\')) {
      UpdateLog(L"skip: entry outside the staging folder " + name);
      continue;
    }
    if (entry.is_directory) {
      CreateFolders(full);
      continue;
    }
    // An archive may hold a file without an entry for its folder, so the parent is created here.
    // The check above ensures that the path contains a backslash.
    CreateFolders(full.substr(0, full.find_last_of(L'\\')));
    std::wstring reason_text;
    if (!ExtractFile(archive, entry, full, reason_text)) {
      error = L"extract failed: " + name + L" - " + reason_text;
      return false;
    }
  }
  UpdateLog(L"stage: extracted " + std::to_wstring(archive.entries.size()) + L" entries to " +
            staging_folder);
  return true;
}

}  // namespace launcher
