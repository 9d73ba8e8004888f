/*
 * Asks the kernel for a rename that fails if the new name is taken, and falls back to a check and
 * a plain rename where that is not supported.
 */
#include "rename_without_replacing.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace rex {

void RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                            std::error_code& ec) {
  ec.clear();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    ec.assign(errno, std::generic_category());
    return;
  }
  std::error_code status_error;
  // symlink_status does not follow links, so a dangling link at `to` counts as taken.
  if (std::filesystem::exists(std::filesystem::symlink_status(to, status_error))) {
    ec = std::make_error_code(std::errc::file_exists);
    return;
  }
  std::filesystem::rename(from, to, ec);
}

}  // namespace rex
