// Reading the disc image's XDVDFS tree and extracting it into the game data
// folder. The image comes from outside: every size, sector and offset read
// from it is checked against the image before it is used. Inside the game data
// folder no link is followed or written through: a symbolic or hard link in the
// way is replaced. A file left by an earlier attempt is kept only when it holds
// this image's bytes, so an install resumed from another image takes none of
// the first one's files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "file_error_words.h"
#include "rex/core_log.h"
#include "tarnwell_iso_installer.h"
#include "tarnwell_iso_installer/install_lock.h"
#include "tarnwell_iso_installer/release_check.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSectorSize = 2048;
constexpr std::array<std::uint64_t, 3> kPartitionBases = {0, 0x0FD90000, 0x02080000};
constexpr std::uint64_t kVolumeDescriptorOffset = 0x10000;
constexpr std::string_view kXdvdfsMagic = "MICROSOFT*XBOX*MEDIA";
constexpr std::string_view kEntryExecutable = "default.xex";
constexpr std::uint32_t kMaxDepth = 32;
constexpr std::size_t kEntryHeaderSize = 14;
// The furthest byte an entry can reach: the largest u16 unit offset, its
// header and a 255-byte name. Larger tables are read only up to here.
constexpr std::uint64_t kMaxReachableTableBytes = 0xFFFFull * 4 + kEntryHeaderSize + 255;
constexpr std::size_t kCopyBufferSize = 4 * 1024 * 1024;
constexpr std::uint64_t kFreeSpaceMargin = 0x20000000;  // 512 MiB beside the data itself
// default.xex is written under this name and renamed once complete, so an
// interrupted install never leaves a default.xex that looks installed.
constexpr std::string_view kEntryExecutablePartial = "default.xex.partial";

struct ExtractedFile {
  fs::path relative_path;
  std::uint32_t start_sector = 0;
  std::uint32_t size = 0;
};

std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Windows opens a device instead of a file for these base names, whatever
// extension follows.
bool IsWindowsDeviceName(std::string_view name) {
  std::string base = AsciiLower(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static constexpr std::array<std::string_view, 6> kFixed = {"con", "prn",    "aux",
                                                             "nul", "conin$", "conout$"};
  if (std::find(kFixed.begin(), kFixed.end(), base) != kFixed.end()) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '0' && base[3] <= '9';
}

bool IsUnsafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return true;
  if (name.find_first_of(std::string_view("\0/\\:", 4)) != std::string_view::npos) return true;
  const fs::path as_path(name);
  if (as_path.is_absolute() || as_path.has_root_name() || as_path.has_root_directory()) {
    return true;
  }
  // Windows drops trailing dots and spaces, so "a." and "a " would alias "a".
  if (name.back() == '.' || name.back() == ' ') return true;
  return IsWindowsDeviceName(name);
}

bool IsEntryExecutable(const ExtractedFile& file) {
  return file.relative_path == fs::path(kEntryExecutable);
}

bool ExtractionOrderLess(const ExtractedFile& a, const ExtractedFile& b) {
  const bool a_is_entry = IsEntryExecutable(a);
  const bool b_is_entry = IsEntryExecutable(b);
  if (a_is_entry != b_is_entry) return b_is_entry;
  return a.start_sector < b.start_sector;
}

class XdvdfsImageReader {
 public:
  bool Open(const fs::path& image_path, std::string& error) {
    // Only a regular file has a size; the size is asked first because opening a pipe waits for
    // something to write into it.
    std::error_code ec;
    image_size_ = fs::file_size(image_path, ec);
    if (!ec) {
      stream_.open(image_path, std::ios::binary);
      if (!stream_.is_open()) ec.assign(errno, std::generic_category());
    }
    if (ec) {
      // The size of a pipe or a device is not supported; that is what it is.
      const std::string cause = ec == std::errc::not_supported
                                    ? "it is not a regular file"
                                    : rex::FileErrorCause(ec, image_path);
      error = "Unable to open " + image_path.string() + ": " + cause + ".";
      return false;
    }
    return true;
  }

  bool FindPartition() {
    for (std::uint64_t base : kPartitionBases) {
      std::array<char, kXdvdfsMagic.size()> magic{};
      if (ReadAt(base + kVolumeDescriptorOffset, magic.data(), magic.size()) &&
          std::string_view(magic.data(), magic.size()) == kXdvdfsMagic) {
        partition_base_ = base;
        return true;
      }
    }
    return false;
  }

  bool ReadRootLocation(std::uint32_t& sector, std::uint32_t& size) {
    std::array<std::uint8_t, 8> location{};
    if (!ReadAt(partition_base_ + kVolumeDescriptorOffset + kXdvdfsMagic.size(), location.data(),
                location.size())) {
      return false;
    }
    sector = LoadLE32(location.data());
    size = LoadLE32(location.data() + 4);
    return true;
  }

  bool WalkDirectory(std::uint32_t sector, std::uint32_t size, const fs::path& directory,
                     std::uint32_t depth, std::vector<ExtractedFile>& files, std::string& error);

  // Whether the image holds `count` bytes at an absolute offset.
  bool Holds(std::uint64_t offset, std::uint64_t count) const {
    return offset <= image_size_ && count <= image_size_ - offset;
  }

  // Reads exactly `count` bytes at an absolute image offset.
  bool ReadAt(std::uint64_t offset, void* data, std::size_t count) {
    stream_.clear();
    if (!Holds(offset, count)) return false;
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(static_cast<char*>(data), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(stream_.gcount()) == count;
  }

  std::uint64_t SectorOffset(std::uint32_t sector) const {
    return partition_base_ + sector * kSectorSize;
  }

  std::ifstream& stream() { return stream_; }

 private:
  std::ifstream stream_;
  std::uint64_t image_size_ = 0;
  std::uint64_t partition_base_ = 0;
  // Tables already walked, by sector: a table reached twice would repeat its
  // whole subtree (a cycle, or exponential growth through shared tables).
  std::unordered_set<std::uint32_t> walked_tables_;
  // Bytes of all tables read so far; distinct tables cannot hold more than
  // the image, so this bounds the records a corrupt image can produce.
  std::uint64_t table_bytes_read_ = 0;
  // Every directory and file path seen, folded to lower case as Windows
  // compares them, so no two entries land on the same file.
  std::unordered_set<std::string> seen_paths_;
};

bool XdvdfsImageReader::WalkDirectory(std::uint32_t sector, std::uint32_t size,
                                      const fs::path& directory, std::uint32_t depth,
                                      std::vector<ExtractedFile>& files, std::string& error) {
  if (depth > kMaxDepth) {
    error = "The disc image's directory tree exceeds the supported depth of " +
            std::to_string(kMaxDepth) + ".";
    rex::corelog::Error("{}", error);
    return false;
  }
  if (size == 0) return true;

  const std::uint64_t table_offset = SectorOffset(sector);
  if (table_offset > image_size_ || size > image_size_ - table_offset) {
    error = "The disc image's directory table for '" + directory.string() + "' is truncated.";
    return false;
  }
  if (!walked_tables_.insert(sector).second) {
    error = "The disc image's directory table for '" + directory.string() +
            "' is reached more than once.";
    rex::corelog::Error("{}", error);
    return false;
  }
  const std::size_t read_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxReachableTableBytes));
  table_bytes_read_ += read_size;
  if (table_bytes_read_ > image_size_) {
    error = "The disc image's directory table for '" + directory.string() +
            "' is reached more than once.";
    rex::corelog::Error("{}", error);
    return false;
  }
  std::vector<std::uint8_t> table(read_size, 0);
  if (!ReadAt(table_offset, table.data(), table.size())) {
    error = "The disc image's directory table for '" + directory.string() + "' is truncated.";
    return false;
  }

  std::vector<std::uint32_t> pending = {0};
  std::vector<bool> visited(0x10000, false);
  while (!pending.empty()) {
    const std::uint32_t unit = pending.back();
    pending.pop_back();
    if (visited[unit]) continue;
    visited[unit] = true;
    const std::size_t at = static_cast<std::size_t>(unit) * 4;
    if (at + kEntryHeaderSize > table.size()) continue;
    const std::uint8_t* entry = table.data() + at;
    const std::uint16_t left = LoadLE16(entry);
    if (left == 0xFFFF) continue;
    const std::uint16_t right = LoadLE16(entry + 2);
    const std::size_t name_length = entry[13];

    if (at + kEntryHeaderSize + name_length <= table.size()) {
      const std::uint32_t start_sector = LoadLE32(entry + 4);
      const std::uint32_t entry_size = LoadLE32(entry + 8);
      const bool is_directory = (entry[12] & 0x10) != 0;
      const std::string name(reinterpret_cast<const char*>(entry + kEntryHeaderSize), name_length);
      // The name default.xex is written under until complete is reserved at the root.
      const bool reserved = directory.empty() && AsciiLower(name) == kEntryExecutablePartial;
      if (IsUnsafeName(name) || reserved) {
        error = "The disc image contains an unsafe directory entry name.";
        rex::corelog::Error("Rejecting unsafe XDVDFS entry name '{}' under '{}'.", name,
                            directory.string());
        return false;
      }
      const fs::path child = directory / name;
      if (!seen_paths_.insert(AsciiLower(child.generic_string())).second) {
        error = "The disc image contains the path '" + child.string() + "' more than once.";
        rex::corelog::Error("{}", error);
        return false;
      }
      if (is_directory) {
        if (!WalkDirectory(start_sector, entry_size, child, depth + 1, files, error)) {
          return false;
        }
      } else {
        files.push_back({child, start_sector, entry_size});
      }
    }

    if (left != 0) pending.push_back(left);
    if (right != 0 && right != 0xFFFF) pending.push_back(right);
  }
  return true;
}

// Regular file, not a directory and not a link to something else.
bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular && !ec;
}

// A failure's text: what failed on which path, then why, from the error number where it
// happened.
std::string WithCause(const std::string& what, const fs::path& path, int error_number) {
  return what + path.string() + ": " + rex::FileErrorCause(error_number, path) + ".";
}

// Makes a file's bytes, or a folder's entries, durable, so a rename that follows cannot survive
// a power cut that they did not. 0, or the error number.
int SyncToDisk(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return synced;
}

// Removes the symbolic link `name` in a folder: the link itself, never what it points to. False
// when `name` is not a link.
bool RemoveLinkAt(int folder, const char* name) {
  struct stat status {};
  return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode) &&
         ::unlinkat(folder, name, 0) == 0;
}

// Opens the folder `name` in `parent`, creating it when missing. A link there is replaced by a
// real folder: links inside the game data folder are never followed, so that nothing outside
// it is written. -1 with errno on failure.
int OpenOrCreateFolderAt(int parent, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const int folder = ::openat(parent, name, kFlags);
  if (folder >= 0) return folder;
  const int open_error = errno;
  if (open_error != ENOENT && !RemoveLinkAt(parent, name)) {
    errno = open_error;
    return -1;
  }
  if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return -1;
  return ::openat(parent, name, kFlags);
}

// Opens the folder at `relative` below the destination, one name at a time and through no link;
// with `create`, missing folders are made and links replaced. The destination itself is the
// player's choice and may be reached through links. -1 with errno on failure.
int OpenFolderBelow(const fs::path& destination, const fs::path& relative, bool create) {
  if (create) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) {
      errno = ec.value();
      return -1;
    }
  }
  int folder = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const fs::path& name : relative) {
    if (folder < 0) break;
    const int child =
        create ? OpenOrCreateFolderAt(folder, name.c_str())
               : ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int child_error = errno;
    ::close(folder);
    errno = child_error;
    folder = child;
  }
  return folder;
}

// Creates `name` in a folder for writing as a new file. Whatever had the name before (a file, a
// symbolic link, a hard link sharing its bytes with a file elsewhere) is removed, never written
// through. -1 with errno on failure.
int CreateFileAt(int folder, const char* name) {
  if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) return -1;
  return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Opens for reading the file of the image that an earlier attempt left below the destination:
// reached through real folders only, a regular file of the record's size with no other name.
// -1 when there is none such.
int OpenEarlierFile(const fs::path& destination, const ExtractedFile& file) {
  const int folder = OpenFolderBelow(destination, file.relative_path.parent_path(), false);
  if (folder < 0) return -1;
  // Non-blocking, so that a pipe of the file's name does not wait for a writer.
  const int in = ::openat(folder, file.relative_path.filename().c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(folder);
  if (in < 0) return -1;
  struct stat status {};
  if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
      static_cast<std::uint64_t>(status.st_size) != file.size) {
    ::close(in);
    return -1;
  }
  return in;
}

// Whether an earlier attempt left a file that may be the record's: what the free-space check
// does not count. Its bytes are compared only when the file's turn comes.
bool MayBeComplete(const fs::path& destination, const ExtractedFile& file) {
  const int in = OpenEarlierFile(destination, file);
  if (in < 0) return false;
  ::close(in);
  return true;
}

bool ReadAll(int file, char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t got = ::read(file, data, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int file, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(file, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;  // nothing written, yet no error of its own
    if (written <= 0) return false;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

std::atomic<InstallProgressObserver> progress_observer{nullptr};

// The bytes done of one install, skipped files included: added to the caller's counter and
// shown to the test hook.
class Progress {
 public:
  explicit Progress(std::atomic<std::uint64_t>* counter) : counter_(counter) {}

  void Add(std::uint64_t amount) {
    done_ += amount;
    if (counter_) counter_->fetch_add(amount);
    if (const InstallProgressObserver observer = progress_observer.load()) observer(done_);
  }

 private:
  std::atomic<std::uint64_t>* counter_;
  std::uint64_t done_ = 0;
};

// The two copy buffers of an install: the image's bytes, and a file's bytes to compare.
struct Buffers {
  std::vector<char> image = std::vector<char>(kCopyBufferSize);
  std::vector<char> file;
};

// Whether the file an earlier attempt left holds exactly the record's bytes of this image.
bool HoldsTheImagesBytes(XdvdfsImageReader& reader, const ExtractedFile& file,
                         const fs::path& destination, Buffers& buffers) {
  const int in = OpenEarlierFile(destination, file);
  if (in < 0) return false;
  if (buffers.file.empty()) buffers.file.resize(kCopyBufferSize);
  std::uint64_t offset = reader.SectorOffset(file.start_sector);
  std::uint64_t remaining = file.size;
  bool same = true;
  while (same && remaining > 0) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffers.image.size()));
    same = reader.ReadAt(offset, buffers.image.data(), n) && ReadAll(in, buffers.file.data(), n) &&
           std::memcmp(buffers.image.data(), buffers.file.data(), n) == 0;
    offset += n;
    remaining -= n;
  }
  ::close(in);
  return same;
}

// Copies a file's data from the image to `written_name` in the target's folder, which is the
// target's own name except for default.xex. With `sync`, the bytes reach the disk before the
// file is closed.
bool CopyFileData(XdvdfsImageReader& reader, const ExtractedFile& file, const fs::path& destination,
                  const fs::path& written_name, bool sync, std::vector<char>& buffer,
                  Progress& progress, std::string& error) {
  const fs::path target = destination / file.relative_path;
  const int folder = OpenFolderBelow(destination, file.relative_path.parent_path(), true);
  if (folder < 0) {
    error = WithCause("Unable to create ", target.parent_path(), errno);
    return false;
  }
  const int out = CreateFileAt(folder, written_name.c_str());
  const int create_error = errno;
  ::close(folder);
  if (out < 0) {
    error = WithCause("Unable to create ", target, create_error);
    return false;
  }
  std::uint64_t offset = reader.SectorOffset(file.start_sector);
  std::uint64_t remaining = file.size;
  int write_error = 0;
  while (remaining > 0) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    if (!reader.ReadAt(offset, buffer.data(), n)) {
      ::close(out);
      error = "Unexpected end of disc image while extracting " + file.relative_path.string() + ".";
      return false;
    }
    if (!WriteAll(out, buffer.data(), n)) {
      write_error = errno;
      break;  // reported below; no point reading the rest
    }
    offset += n;
    remaining -= n;
    progress.Add(n);
  }
  if (write_error == 0 && sync && ::fsync(out) != 0) write_error = errno;
  if (::close(out) != 0 && write_error == 0) write_error = errno;
  if (write_error != 0) {
    error = WithCause("Failed to write ", target, write_error);
    return false;
  }
  return true;
}

// The folders whose entries the install adds: each folder holding a file of the image, up to the
// destination, and the destination's own parents that did not exist before the install.
std::set<fs::path> FoldersToSync(const std::vector<ExtractedFile>& files,
                                 const fs::path& destination,
                                 const std::vector<fs::path>& created_above) {
  std::set<fs::path> folders(created_above.begin(), created_above.end());
  folders.insert(destination);
  for (const ExtractedFile& file : files) {
    for (fs::path folder = file.relative_path.parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      folders.insert(destination / folder);
    }
  }
  return folders;
}

// The destination and each missing folder above it: the install creates them all, and the
// parent of each then gains an entry.
std::vector<fs::path> MissingFoldersAbove(const fs::path& destination) {
  std::vector<fs::path> parents;
  std::error_code ec;
  fs::path folder = destination;
  while (!fs::exists(folder, ec)) {
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    parents.push_back(parent);
    if (!folder.has_parent_path() || parent == folder) break;
    folder = parent;
  }
  return parents;
}

// Every file of the image and every folder that gained entries reaches the disk before
// default.xex is renamed into place: HasGameData trusts default.xex alone.
bool SyncInstalledTree(const std::vector<ExtractedFile>& files, const fs::path& destination,
                       const std::vector<fs::path>& created_above, std::string& error) {
  for (const ExtractedFile& file : files) {
    if (IsEntryExecutable(file)) continue;
    const fs::path target = destination / file.relative_path;
    if (const int sync_error = SyncToDisk(target)) {
      error = WithCause("Failed to write ", target, sync_error);
      return false;
    }
  }
  for (const fs::path& folder : FoldersToSync(files, destination, created_above)) {
    if (const int sync_error = SyncToDisk(folder)) {
      error = WithCause("Failed to write ", folder, sync_error);
      return false;
    }
  }
  return true;
}

// default.xex goes through a partial file, synced, then renamed; the folder is synced after the
// rename, so the install is whole on the disk once this returns.
bool ExtractEntryExecutable(XdvdfsImageReader& reader, const ExtractedFile& file,
                            std::vector<char>& buffer, Progress& progress,
                            const std::vector<ExtractedFile>& files, const fs::path& destination,
                            const std::vector<fs::path>& created_above, std::string& error) {
  if (!CopyFileData(reader, file, destination, kEntryExecutablePartial, true, buffer, progress,
                    error)) {
    return false;
  }
  if (!SyncInstalledTree(files, destination, created_above, error)) return false;
  // A rename replaces a link of the target's name; it never writes through it.
  const fs::path target = destination / file.relative_path;
  std::error_code ec;
  fs::rename(destination / kEntryExecutablePartial, target, ec);
  const int rename_error = ec ? ec.value() : SyncToDisk(destination);
  if (rename_error != 0) {
    error = WithCause("Failed to write ", target, rename_error);
    return false;
  }
  return true;
}

// One install into `destination`. With `data_was_missing`, game data found in place once the
// lock is held was installed by another program meanwhile, and is left as it is.
InstallOutcome Install(const fs::path& image_path, const fs::path& destination,
                       std::atomic<std::uint64_t>* bytes_done,
                       std::atomic<std::uint64_t>* bytes_total, std::string& error,
                       const ReleaseCheck* release_check, std::chrono::seconds lock_wait,
                       bool data_was_missing) {
  XdvdfsImageReader reader;
  if (!reader.Open(image_path, error)) return InstallOutcome::kFailed;
  if (!reader.FindPartition()) {
    error =
        "The selected file is not an Xbox 360 disc image (no XDVDFS game partition found). "
        "Select a full-disc .iso dumped from your copy of Tarnwell.";
    return InstallOutcome::kFailed;
  }
  std::uint32_t root_sector = 0;
  std::uint32_t root_size = 0;
  if (!reader.ReadRootLocation(root_sector, root_size)) {
    error = "The disc image's volume descriptor is truncated.";
    return InstallOutcome::kFailed;
  }
  std::vector<ExtractedFile> files;
  if (!reader.WalkDirectory(root_sector, root_size, fs::path(), 0, files, error)) {
    return InstallOutcome::kFailed;
  }

  const auto entry = std::find_if(files.begin(), files.end(), IsEntryExecutable);
  if (entry == files.end()) {
    error =
        "The disc image does not contain default.xex at its root; it is not a Tarnwell game "
        "disc.";
    return InstallOutcome::kFailed;
  }
  std::array<char, kXexMagic.size()> xex_magic{};
  if (entry->size < xex_magic.size() || !reader.ReadAt(reader.SectorOffset(entry->start_sector),
                                                       xex_magic.data(), xex_magic.size())) {
    error = "The disc image's default.xex is truncated.";
    return InstallOutcome::kFailed;
  }
  if (std::string_view(xex_magic.data(), xex_magic.size()) != kXexMagic) {
    error = "The disc image's default.xex is corrupt (missing XEX2 header).";
    return InstallOutcome::kFailed;
  }
  if (release_check) {
    const std::uint64_t xex_offset = reader.SectorOffset(entry->start_sector);
    const std::uint32_t xex_size = entry->size;
    const FileReader read_xex = [&](std::uint64_t offset, void* data, std::size_t count) {
      return offset <= xex_size && count <= xex_size - offset &&
             reader.ReadAt(xex_offset + offset, data, count);
    };
    const std::optional<std::uint32_t> entry_point = XexEntryPoint(read_xex, xex_size);
    if (!entry_point) {
      error = "The disc image's default.xex is corrupt (its header names no entry point).";
      return InstallOutcome::kFailed;
    }
    if (!DiscFitsRelease(*release_check, *entry_point, xex_size, error)) {
      return InstallOutcome::kFailed;
    }
  }

  // A file whose data the image does not hold fails the install before anything is written,
  // and before its size can pass for a lack of disk space. An empty file has no data to read,
  // wherever its sector lies.
  std::sort(files.begin(), files.end(), ExtractionOrderLess);
  for (const ExtractedFile& file : files) {
    if (file.size > 0 && !reader.Holds(reader.SectorOffset(file.start_sector), file.size)) {
      error = "Unexpected end of disc image while extracting " + file.relative_path.string() + ".";
      return InstallOutcome::kFailed;
    }
  }

  // From here on the destination is looked at and written: by one install at a time. Taking
  // the lock makes the destination, so the folders missing above it are noted before. When it
  // cannot be made, the folder of the first file to write is named, as it would be there.
  const std::vector<fs::path> created_above = MissingFoldersAbove(destination);
  const int destination_folder = OpenFolderBelow(destination, fs::path(), true);
  if (destination_folder < 0) {
    error = WithCause("Unable to create ",
                      (destination / files.front().relative_path).parent_path(), errno);
    return InstallOutcome::kFailed;
  }
  InstallLock lock;
  if (!lock.Take(destination_folder, destination, lock_wait, error)) {
    return InstallOutcome::kFailed;
  }
  if (data_was_missing && HasGameData(destination)) {
    error = "The game data in " + destination.string() +
            " was installed by another program meanwhile; " + image_path.string() +
            " was not extracted.";
    rex::corelog::Info("{}", error);
    return InstallOutcome::kInstalledByAnotherProgram;
  }

  std::uint64_t total = 0;
  std::uint64_t still_to_write = 0;
  // A file of the right size that holds other bytes is rewritten in place, needing no more
  // space than it takes.
  for (const ExtractedFile& file : files) {
    total += file.size;
    if (!MayBeComplete(destination, file)) still_to_write += file.size;
  }
  if (bytes_total) bytes_total->store(total);

  std::error_code ec;
  const fs::space_info space = fs::space(destination, ec);
  if (!ec && space.available < still_to_write + kFreeSpaceMargin) {
    error = "Not enough free disk space to extract the game data (need ~" +
            std::to_string((still_to_write >> 30) + 1) + " GiB free).";
    return InstallOutcome::kFailed;
  }

  Buffers buffers;
  Progress progress(bytes_done);
  progress.Add(0);  // the test hook's point before the first file
  for (const ExtractedFile& file : files) {
    if (HoldsTheImagesBytes(reader, file, destination, buffers)) {
      progress.Add(file.size);
      continue;
    }
    const bool extracted =
        IsEntryExecutable(file)
            ? ExtractEntryExecutable(reader, file, buffers.image, progress, files, destination,
                                     created_above, error)
            : CopyFileData(reader, file, destination, file.relative_path.filename(), false,
                           buffers.image, progress, error);
    if (!extracted) return InstallOutcome::kFailed;
  }

  rex::corelog::Info("Extracted {} files ({} MiB) from {} into {}", files.size(), total >> 20,
                     image_path.string(), destination.string());
  return InstallOutcome::kInstalled;
}

}  // namespace

void SetInstallProgressObserverForTesting(InstallProgressObserver observer) {
  progress_observer.store(observer);
}

bool HasGameData(const std::filesystem::path& game_data_root) {
  return IsRegularFile(game_data_root / kEntryExecutable);
}

bool InstallGameDataFromIso(const std::filesystem::path& image_path,
                            const std::filesystem::path& destination,
                            std::atomic<std::uint64_t>* bytes_done,
                            std::atomic<std::uint64_t>* bytes_total, std::string& error,
                            const ReleaseCheck* release_check, std::chrono::seconds lock_wait) {
  return Install(image_path, destination, bytes_done, bytes_total, error, release_check, lock_wait,
                 false) == InstallOutcome::kInstalled;
}

InstallOutcome InstallMissingGameData(const std::filesystem::path& image_path,
                                      const std::filesystem::path& destination,
                                      std::atomic<std::uint64_t>* bytes_done,
                                      std::atomic<std::uint64_t>* bytes_total, std::string& text,
                                      const ReleaseCheck* release_check,
                                      std::chrono::seconds lock_wait) {
  return Install(image_path, destination, bytes_done, bytes_total, text, release_check, lock_wait,
                 true);
}

}  // namespace tarnwell
