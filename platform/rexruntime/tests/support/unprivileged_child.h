// For tests whose child process acts as a player without root's rights: the drop of those
// rights, and a temporary folder that the child still reaches. A temporary folder made with
// `mktemp -d` is open to its owner only (mode 0700), so a child that became another user could
// not open anything below it.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace rex::test {

// Takes away root's privilege to pass over a file's mode: root becomes the user nobody, without
// groups. A user other than root has no such privilege and stays as it is. False when the change
// failed.
inline bool DropRootRights() {
  constexpr uid_t kNobody = 65534;
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

// Whether every user may pass through `folder` and each folder above it.
inline bool EveryoneCanReach(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path at = std::filesystem::canonical(folder, error);
  if (error) return false;
  for (;; at = at.parent_path()) {
    struct stat status {};
    if (::stat(at.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        (status.st_mode & S_IXOTH) == 0) {
      return false;
    }
    if (at == at.parent_path()) return true;
  }
}

// The temporary folder (TMPDIR) when every user may reach it, else the system's own (/tmp),
// which every user may: the folder below which a test puts what a child that dropped its rights
// must open.
inline std::filesystem::path TempFolderEveryoneCanReach() {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  return EveryoneCanReach(temp) ? temp : std::filesystem::path("/tmp");
}

}  // namespace rex::test
