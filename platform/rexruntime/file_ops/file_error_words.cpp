#include "file_error_words.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace rex {
namespace {

namespace fs = std::filesystem;

// The path itself when it exists, else the nearest folder above it that does; empty when none
// does (a relative path whose first part is missing).
fs::path NearestExisting(const fs::path& path) {
  std::error_code ec;
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    if (fs::exists(at, ec)) return at;
    if (at == at.parent_path()) break;
  }
  return {};
}

// ENOSPC covers both a disk without free space and one whose table of files is full.
bool HasNoRoomForMoreFiles(const fs::path& path) {
  const fs::path existing = NearestExisting(path);
  struct statvfs info {};
  if (existing.empty() || ::statvfs(existing.c_str(), &info) != 0) return false;
  return info.f_files != 0 && info.f_favail == 0;
}

// The first part of the path (from its start) that exists and is no folder: where ENOTDIR came
// from. Empty when there is none.
fs::path FirstNonFolder(const fs::path& path) {
  fs::path at;
  for (const fs::path& part : path) {
    at /= part;
    std::error_code ec;
    const fs::file_status status = fs::status(at, ec);
    if (ec || !fs::exists(status)) return {};
    if (!fs::is_directory(status)) return at;
  }
  return {};
}

std::string SystemText(int error) {
  std::string text = std::generic_category().message(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string FileErrorCause(int error, const fs::path& path) {
  switch (error) {
    case ENOSPC:
      return HasNoRoomForMoreFiles(path) ? "the disk has no room for more files"
                                         : "the disk is full";
    case EDQUOT:
      return "the disk space this user may fill is used up";
    case EFBIG:
      return "the file would grow larger than this disk or this user may have";
    case EACCES:
    case EPERM:
      return "you have no permission to use it";
    case EROFS:
      return "the disk is read-only";
    case ENOTDIR: {
      const fs::path file = FirstNonFolder(path);
      if (file.empty()) return "a part of its path is a file, not a folder";
      return file.string() + " is a file, not a folder";
    }
    case EISDIR:
      return "it is a folder, not a file";
    case ENOENT: {
      std::error_code ec;
      const fs::path parent = path.parent_path();
      if (!parent.empty() && !fs::exists(parent, ec)) {
        return "the folder " + parent.string() + " does not exist";
      }
      return "it does not exist";
    }
    case EEXIST:
      return "something of that name is there already";
    case ENAMETOOLONG:
      return "its name is too long";
    case ELOOP:
      return "its path goes round in a loop of links";
    case EMFILE:
    case ENFILE:
      return "too many files are open";
    case EBUSY:
    case ETXTBSY:
      return "it is in use";
    case EIO:
      return "the disk reported an error (it may be damaged or have been removed)";
    case ENXIO:
      return "it is a pipe that nothing reads, or a device that is not there";
    default:
      return SystemText(error);
  }
}

std::string FileErrorCause(const std::error_code& error, const fs::path& path) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return FileErrorCause(error.value(), path);
  }
  return error.message();
}

}  // namespace rex
