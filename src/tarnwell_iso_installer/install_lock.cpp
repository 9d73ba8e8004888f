/*
 * Claims a folder for one install by taking an exclusive flock on its descriptor. Take tries once
 * and, if the lock is held elsewhere and a wait is allowed, polls until a deadline; the last
 * result picks success or one of three error texts. The object keeps the descriptor either way,
 * and its destructor closes it.
 */
#include "tarnwell_iso_installer/install_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "file_error_words.h"
#include "rex/core_log.h"

namespace tarnwell {
namespace {

// How often a waiting install looks whether the other one has ended: flock has no timed wait.
constexpr std::chrono::milliseconds kRetryInterval(50);

// "15 minutes", "1 minute", "20 seconds".
std::string DurationText(std::chrono::seconds duration) {
  const auto count = duration.count();
  // Zero also divides by 60, so the first test keeps it as "0 seconds"; 90 is no whole minute and
  // stays "90 seconds".
  if (count > 0 && count % 60 == 0) {
    const auto minutes = count / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

// 0 once taken, EWOULDBLOCK while another holds it, or the error number.
int TryLock(int folder) {
  while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
    // A signal can interrupt the call without saying anything about the lock, so EINTR tries
    // again.
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

InstallLock::~InstallLock() {
  if (folder_ >= 0) ::close(folder_);
}

bool InstallLock::Take(int folder, const std::filesystem::path& path, std::chrono::seconds wait,
                       std::string& error) {
  // Stored before the first try, so the descriptor is closed by the destructor even when Take
  // fails.
  folder_ = folder;
  int result = TryLock(folder_);
  if (result == EWOULDBLOCK && wait.count() > 0) {
    rex::corelog::Info(
        "Another program is installing game data into {}; waiting for it to finish (at most {}).",
        path.string(), DurationText(wait));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // An error other than EWOULDBLOCK ends the polling at once. The clock is checked before the
    // sleep, so the last try can fall up to one interval past the deadline.
    while (result == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kRetryInterval);
      result = TryLock(folder_);
    }
    if (result == 0) {
      rex::corelog::Info("The other program's install into {} has ended.", path.string());
    }
  }
  if (result == 0) return true;
  if (result != EWOULDBLOCK) {
    error = "Unable to lock " + path.string() +
            " for the install: " + rex::FileErrorCause(result, path) + ".";
  } else if (wait.count() > 0) {
    error = "Another program has been installing game data into " + path.string() +
            " for more than " + DurationText(wait) + "; try again once it has finished.";
  } else {
    error = "Another program is installing game data into " + path.string() +
            "; try again once it has finished.";
  }
  return false;
}

}  // namespace tarnwell
