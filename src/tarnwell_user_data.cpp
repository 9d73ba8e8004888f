// Moving user data from the SDK's default folder to the port's `userdata`.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "rex/core_log.h"
#include "rex/path_text.h"
#include "tarnwell_app.h"

namespace fs = std::filesystem;

namespace {

// Suffix of a copy in progress; a name with it is never a profile, so an
// interrupted copy is not mistaken for a finished one on the next start.
constexpr char kPartialSuffix[] = ".migrating";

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

// Renames `from` to `to` unless something is at `to`. File systems without
// the no-replace flag get a plain rename, after the caller's existence check.
void RenameWithoutReplacing(const fs::path& from, const fs::path& to, std::error_code& ec) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    ec.assign(errno, std::generic_category());
    return;
  }
  fs::rename(from, to, ec);
}

// Copies `source` to `target` through a temporary sibling renamed at the end,
// so a failure never leaves something at `target`, and never replaces what
// appeared at `target` after the caller looked.
bool CopyThroughPartial(const fs::path& source, const fs::path& target, fs::copy_options options,
                        std::error_code& ec) {
  fs::path partial = target;
  partial += kPartialSuffix;
  std::error_code ignored;
  fs::remove_all(partial, ignored);
  fs::copy(source, partial, options, ec);
  if (!ec) {
    RenameWithoutReplacing(partial, target, ec);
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
    if (!it->is_directory(entry_ec)) {
      continue;
    }
    const std::string name = rex::PathToUtf8(it->path().filename());
    if (!IsProfileName(name)) {
      continue;
    }
    const fs::path target = user_root / it->path().filename();
    if (fs::exists(target, entry_ec)) {
      continue;
    }
    // The profile's own entry is followed when it is a link; links inside it are copied as
    // links, so that one pointing out of the profile (or back up into it) copies no other folder.
    const fs::path profile =
        it->is_symlink(entry_ec) ? fs::canonical(it->path(), entry_ec) : it->path();
    if (!entry_ec) fs::create_directories(user_root, entry_ec);
    if (!entry_ec) {
      CopyThroughPartial(profile, target,
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks, entry_ec);
    }
    if (entry_ec) {
      rex::corelog::Warning("Profile migration of {} failed: {}", name, entry_ec.message());
      continue;
    }
    ++copied;
    rex::corelog::Info("Migrated profile {} from {} to {}", name, rex::PathToUtf8(legacy_root),
                       rex::PathToUtf8(user_root));
  }
  if (ec) {
    rex::corelog::Warning("Legacy user data migration: listing {} failed: {}",
                          rex::PathToUtf8(legacy_root), ec.message());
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
    if (!it->is_regular_file(entry_ec)) {
      continue;
    }
    const fs::path target = destination / it->path().filename();
    if (fs::exists(target, entry_ec)) {
      continue;
    }
    fs::create_directories(destination, entry_ec);
    if (!entry_ec && CopyThroughPartial(it->path(), target, fs::copy_options::none, entry_ec)) {
      ++copied;
    }
  }
  if (ec) {
    rex::corelog::Warning("Legacy user data migration: listing {} failed: {}",
                          rex::PathToUtf8(source), ec.message());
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
