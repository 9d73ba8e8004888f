// Moving user data from the SDK's default folder to the port's `userdata`.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "file_error_words.h"
#include "rename_without_replacing.h"
#include "rex/core_log.h"
#include "rex/path_text.h"
#include "tarnwell_app.h"

namespace fs = std::filesystem;

namespace {

// Suffix of a copy in progress; a name with it is never a profile, so an
// interrupted copy is not mistaken for a finished one on the next start.
constexpr char kPartialSuffix[] = ".migrating";
// Profiles hold saves of some kilobytes; the shader cache files run to megabytes.
constexpr std::size_t kCopyBufferBytes = 64 * 1024;

bool IsProfileName(const std::string& name) {
  if (name.size() != 16) {
    return false;
  }
  for (const char c : name) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) {
      return false;
    }
  }
  return true;
}

// Copies the regular file `source` to the new file `target` with its permissions. Written out
// rather than std::filesystem::copy_file, which reports a copy cut short (a full disk, a
// file-size limit) as an input/output error and so loses the cause the player has to hear.
void CopyFile(const fs::path& source, const fs::path& target, std::error_code& ec) {
  const auto fail = [&ec] { ec.assign(errno, std::generic_category()); };
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return fail();
  }
  struct stat status {};
  if (::fstat(in, &status) != 0) {
    fail();
    ::close(in);
    return;
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
  if (out < 0) {
    fail();
    ::close(in);
    return;
  }
  char buffer[kCopyBufferBytes];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      if (got < 0) {
        fail();
      }
      break;
    }
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put < 0) {
        break;
      }
      done += put;
    }
    if (done < got) {
      fail();
      break;
    }
  }
  if (::close(out) != 0 && !ec) {
    fail();
  }
  ::close(in);
}

// Copies the folder `source` into the new folder `target`, its regular files and folders only;
// `skipped` counts what else was there and `first_skipped` names the first of it. Nothing else
// is user data: a link would lead the copy out of the profile, a pipe would fail the copy at
// every start, and neither is a save.
void CopyFilesAndFolders(const fs::path& source, const fs::path& target, int& skipped,
                         fs::path& first_skipped, std::error_code& ec) {
  fs::create_directory(target, ec);
  fs::directory_iterator it(source, ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) {
      return;
    }
    const fs::path to = target / it->path().filename();
    if (fs::is_directory(status)) {
      CopyFilesAndFolders(it->path(), to, skipped, first_skipped, ec);
    } else if (fs::is_regular_file(status)) {
      CopyFile(it->path(), to, ec);
    } else if (skipped++ == 0) {
      first_skipped = it->path();
    }
    if (ec) {
      return;
    }
  }
}

// Copies `source` to `target` through a temporary sibling renamed at the end,
// so a failure never leaves something at `target`, and never replaces what
// appeared at `target` after the caller looked. `copy` writes the sibling.
template <typename Copy>
bool CopyThroughPartial(const fs::path& target, std::error_code& ec, Copy copy) {
  fs::path partial = target;
  partial += kPartialSuffix;
  std::error_code ignored;
  fs::remove_all(partial, ignored);
  copy(partial);
  if (!ec) {
    rex::RenameWithoutReplacing(partial, target, ec);
  }
  if (ec) {
    fs::remove_all(partial, ignored);
    return false;
  }
  return true;
}

int MigrateProfiles(const fs::path& legacy_root, const fs::path& user_root) {
  int copied = 0;
  std::error_code ec;
  fs::directory_iterator it(legacy_root, ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const std::string name = rex::PathToUtf8(it->path().filename());
    if (!IsProfileName(name) || !it->is_directory(entry_ec)) {
      continue;
    }
    const fs::path target = user_root / it->path().filename();
    if (fs::exists(target, entry_ec)) {
      continue;
    }
    // A profile that is a link would copy whatever folder it points to.
    if (it->is_symlink(entry_ec)) {
      rex::corelog::Warning("Profile {} in {} is a link, not a folder; it is not migrated", name,
                            rex::PathToUtf8(legacy_root));
      continue;
    }
    int skipped = 0;
    fs::path first_skipped;
    fs::create_directories(user_root, entry_ec);
    if (!entry_ec) {
      CopyThroughPartial(target, entry_ec, [&](const fs::path& partial) {
        CopyFilesAndFolders(it->path(), partial, skipped, first_skipped, entry_ec);
      });
    }
    if (entry_ec) {
      rex::corelog::Warning("Profile migration of {} failed: {}", name,
                            rex::FileErrorCause(entry_ec, target));
      continue;
    }
    if (skipped > 0) {
      rex::corelog::Warning(
          "Profile migration of {}: {} item(s) that are no regular file or folder not copied "
          "(the first: {})",
          name, skipped, rex::PathToUtf8(first_skipped));
    }
    ++copied;
    rex::corelog::Info("Migrated profile {} from {} to {}", name, rex::PathToUtf8(legacy_root),
                       rex::PathToUtf8(user_root));
  }
  if (ec) {
    rex::corelog::Warning("Legacy user data migration: listing {} failed: {}",
                          rex::PathToUtf8(legacy_root), rex::FileErrorCause(ec, legacy_root));
  }
  return copied;
}

int MigrateShareableCache(const fs::path& legacy_root, const fs::path& cache_root) {
  const fs::path source = legacy_root / "cache" / "shaders" / "shareable";
  const fs::path destination = cache_root / "shaders" / "shareable";
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    return 0;
  }
  int copied = 0;
  fs::directory_iterator it(source, ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!fs::is_regular_file(it->symlink_status(entry_ec))) {
      continue;
    }
    const fs::path target = destination / it->path().filename();
    if (fs::exists(target, entry_ec)) {
      continue;
    }
    fs::create_directories(destination, entry_ec);
    if (!entry_ec && CopyThroughPartial(target, entry_ec, [&](const fs::path& partial) {
          CopyFile(it->path(), partial, entry_ec);
        })) {
      ++copied;
    }
  }
  if (ec) {
    rex::corelog::Warning("Legacy user data migration: listing {} failed: {}",
                          rex::PathToUtf8(source), rex::FileErrorCause(ec, source));
  }
  return copied;
}

}  // namespace

void TarnwellApp::MigrateLegacyUserData(const fs::path& legacy_user_root, const fs::path& user_root,
                                        const fs::path& cache_root) {
  if (legacy_user_root.empty() || legacy_user_root == user_root) {
    return;
  }
  std::error_code ec;
  // A link or junction in the legacy place is not followed.
  if (!fs::is_directory(fs::symlink_status(legacy_user_root, ec))) {
    return;
  }
  const int copied = MigrateProfiles(legacy_user_root, user_root) +
                     MigrateShareableCache(legacy_user_root, cache_root);
  if (copied > 0) {
    rex::corelog::Info("Legacy user data migration: {} item(s) copied from {}", copied,
                       rex::PathToUtf8(legacy_user_root));
  }
}
