// Whole-file reads, crash-safe replacement and line splitting of the
// launcher's settings files.
#include "core/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace launcher {

namespace fs = std::filesystem;

namespace {

std::atomic<AtomicWriteObserver> atomic_write_observer{nullptr};

void Observe(const fs::path& path, AtomicWriteStep step) {
  if (AtomicWriteObserver observer = atomic_write_observer.load()) observer(path, step);
}

// The C runtime's descriptors on both systems: _commit is the Windows runtime's
// flush to the disk. Windows has no flush for a folder; NTFS journals the rename.
#ifdef _WIN32
int OpenForWriting(const fs::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long WriteSome(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}
bool SyncFile(int fd) { return _commit(fd) == 0; }
bool CloseFile(int fd) { return _close(fd) == 0; }
bool SyncFolder(const fs::path&) { return true; }
#else
int OpenForWriting(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
long WriteSome(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
bool SyncFile(int fd) { return ::fsync(fd) == 0; }
bool CloseFile(int fd) { return ::close(fd) == 0; }
bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}
#endif

// The whole temporary file of `path`, on the disk before it is renamed. A
// temporary file that could not be written is removed again; whatever stood
// in its place and could not be opened is left alone.
bool WriteDurably(const fs::path& temporary, const fs::path& path, std::string_view bytes) {
  const int fd = OpenForWriting(temporary);
  if (fd < 0) return false;
  Observe(path, AtomicWriteStep::TemporaryCreated);
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const long n = WriteSome(fd, bytes.data() + done, bytes.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  if (written) Observe(path, AtomicWriteStep::TemporaryWritten);
  const bool synced = written && SyncFile(fd);
  const bool closed = CloseFile(fd);
  if (synced && closed) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return false;
}

}  // namespace

void SetAtomicWriteObserverForTesting(AtomicWriteObserver observer) {
  atomic_write_observer.store(observer);
}

FileReadResult ReadFileBytes(const fs::path& path, std::string& bytes, std::uintmax_t* file_size) {
  bytes.clear();
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return FileReadResult::Missing;
  // A device or a pipe in the file's place (a link to one included) has no
  // end to read to, and a file past the limit would be read into memory whole.
  if (error || status.type() != fs::file_type::regular) return FileReadResult::Unreadable;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return FileReadResult::Unreadable;
  if (file_size != nullptr) *file_size = size;
  if (size > rex::kMaxSettingsFileBytes) return FileReadResult::TooLarge;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileReadResult::Unreadable;
  // Never more than the size seen above, should the file grow meanwhile.
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (in.bad()) {
    bytes.clear();
    return FileReadResult::Unreadable;
  }
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return FileReadResult::Loaded;
}

bool WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  if (!WriteDurably(temporary, path, bytes)) return false;
  Observe(path, AtomicWriteStep::TemporarySynced);
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  Observe(path, AtomicWriteStep::Renamed);
  // The new file is in place either way; a folder that cannot be flushed only
  // leaves the rename to the system's own schedule.
  SyncFolder(path.parent_path());
  Observe(path, AtomicWriteStep::FolderSynced);
  return true;
}

bool IsReadOnlyFile(const fs::path& path) {
  std::error_code error;
  const fs::perms permissions = fs::status(path, error).permissions();
  return !error && (permissions & fs::perms::owner_write) == fs::perms::none;
}

std::string PathToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<FileLine> SplitLines(const std::string& bytes) {
  std::vector<FileLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t newline = bytes.find('\n', start);
    if (newline == std::string::npos) {
      lines.push_back({bytes.substr(start), ""});
      break;
    }
    const bool crlf = newline > start && bytes[newline - 1] == '\r';
    const std::size_t text_end = crlf ? newline - 1 : newline;
    lines.push_back({bytes.substr(start, text_end - start), crlf ? "\r\n" : "\n"});
    start = newline + 1;
  }
  return lines;
}

}  // namespace launcher
