// Folders of the process.
#include "rex/filesystem.h"

#include <cstdlib>

namespace rex::filesystem {

std::filesystem::path GetExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The error code overloads do not throw on failure; an unreadable link falls back to the working
  // directory.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

// An empty variable counts as unset. With only HOME=/home/user, the result is
// /home/user/.local/share.
std::filesystem::path GetUserFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return data;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

}  // namespace rex::filesystem
