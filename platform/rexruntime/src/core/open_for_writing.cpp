/*
 * Opens with O_NONBLOCK set, then clears it on success; a failure returns -1 with errno intact.
 */
#include "core/open_for_writing.h"

#include <fcntl.h>

namespace rex {

int OpenForWriting(const std::filesystem::path& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace rex
