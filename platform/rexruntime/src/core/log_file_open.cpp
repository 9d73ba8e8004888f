#include "core/log_file_open.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/open_for_writing.h"
#include "file_error_words.h"
#include "rename_without_replacing.h"

namespace rex {
namespace {

namespace fs = std::filesystem;

// Games that start together take turns at choosing their logs. One holds the turn for a few
// file operations; a game stopped while holding it (in a debugger) is not waited for longer.
constexpr auto kTurnWait = std::chrono::seconds(5);
constexpr auto kTurnPoll = std::chrono::milliseconds(10);

// Names tried for a log of its own (<stem>-2<ext> on): one per game that started while another
// ran or while a log could not be moved aside, none of them replaced.
constexpr int kMaxOwnNames = 1000;

// The turn at choosing a log in a folder: an exclusive lock on the folder itself, which every
// game takes before it looks at the names there and holds until its log is open and locked.
class FolderTurn {
 public:
  explicit FolderTurn(const fs::path& folder) {
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    const auto give_up = std::chrono::steady_clock::now() + kTurnWait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(kTurnPoll);
    }
  }
  ~FolderTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  int fd_ = -1;
};

bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A running game holds a shared lock on its log for as long as it writes it.
bool WrittenByAnotherGame(const fs::path& path, int own_fd) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool busy = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !(own_fd >= 0 && SameFile(fd, own_fd))) {
    busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  }
  ::close(fd);
  return busy;
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// <app>.log moves to <app>.1.log, which moves on to <app>.2.log and so on up to the first free
// name, the oldest kept one being dropped when none is free; no move replaces anything. A log
// that a running game still writes moves with it (the game goes on writing it under the new
// name: a game started again after an install finds the installing one still ending), but is
// never dropped. True when <app>.log is out of the way; otherwise the notes say why not.
bool MoveEarlierRunsAside(const fs::path& log, int kept, std::vector<std::string>& notes) {
  const fs::path folder = log.parent_path();
  const std::string stem = log.stem().string();
  const auto name = [&](int run) {
    return run == 0 ? log : folder / fmt::format("{}.{}{}", stem, run, log.extension().string());
  };
  if (!Exists(log)) return true;
  int free = 1;
  while (free <= kept && Exists(name(free))) ++free;
  if (free > kept) {
    free = kept;
    if (WrittenByAnotherGame(name(kept), -1)) {
      notes.push_back(fmt::format("The oldest kept log {} is still written by a running game",
                                  name(kept).string()));
      return false;
    }
    std::error_code ec;
    fs::remove(name(kept), ec);
    if (ec) {
      notes.push_back(fmt::format("The oldest kept log {} cannot be dropped: {}",
                                  name(kept).string(), FileErrorCause(ec, name(kept))));
      return false;
    }
  }
  for (int run = free - 1; run >= 0; --run) {
    std::error_code ec;
    RenameWithoutReplacing(name(run), name(run + 1), ec);
    if (ec) {
      notes.push_back(fmt::format("Log of an earlier run {} not kept as {}: {}", name(run).string(),
                                  name(run + 1).filename().string(),
                                  FileErrorCause(ec, name(run))));
      return false;
    }
  }
  return true;
}

// The descriptor of the opened log, or -1 with errno set; the running game's lock is taken.
int OpenAndHold(const fs::path& path, int flags) {
  const int fd = OpenForWriting(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | flags, 0644);
  if (fd >= 0) ::flock(fd, LOCK_SH | LOCK_NB);
  return fd;
}

}  // namespace

OpenedLogFile OpenLogFile(const fs::path& path, bool keep_earlier_runs, int kept, int own_fd) {
  OpenedLogFile opened;
  opened.path = path;
  FolderTurn turn(path.parent_path());
  std::string why_another_name;
  if (keep_earlier_runs) {
    if (!MoveEarlierRunsAside(path, kept, opened.notes)) {
      why_another_name = fmt::format("{} is left as it is", path.string());
    }
  } else if (WrittenByAnotherGame(path, own_fd)) {
    // Started afresh, it would lose the other game's lines.
    why_another_name = fmt::format("{} is the log of another running game", path.string());
  }
  if (why_another_name.empty()) {
    // A log file the settings name is started afresh by each run; the app's own has just been
    // moved aside.
    opened.fd = OpenAndHold(path, O_TRUNC);
    if (opened.fd < 0) opened.error = errno;
    return opened;
  }
  const fs::path folder = path.parent_path();
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  for (int n = 2; n <= kMaxOwnNames; ++n) {
    const fs::path candidate = folder / fmt::format("{}-{}{}", stem, n, extension);
    opened.fd = OpenAndHold(candidate, O_EXCL);
    if (opened.fd >= 0) {
      opened.path = candidate;
      opened.notes.push_back(
          fmt::format("{}; this run logs into {}", why_another_name, candidate.string()));
      return opened;
    }
    opened.error = errno;
    if (opened.error != EEXIST) {
      opened.path = candidate;
      return opened;
    }
  }
  return opened;
}

}  // namespace rex
