// One install at a time per game data folder, across processes and threads: an advisory lock
// (flock) on the folder itself. The kernel drops it when the descriptor is closed, and so when
// the holder's process ends however it ends, so an install that was killed never blocks the
// next one; and nothing is written for it, no lock file beside the game data nor in it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tarnwell {

class InstallLock {
 public:
  InstallLock() = default;
  // Releases the lock.
  ~InstallLock();
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  // Takes the lock of the open folder `folder` (its descriptor, which this object then owns;
  // once per object), waiting at most `wait` while another install holds it; the wait is logged.
  // `path` names the folder in the texts. False with the reason in `error`.
  bool Take(int folder, const std::filesystem::path& path, std::chrono::seconds wait,
            std::string& error);

 private:
  int folder_ = -1;
};

}  // namespace tarnwell
