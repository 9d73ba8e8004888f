// Installing the staged release so that a failure can put the previous
// installation back: every installed file that is replaced is saved first,
// and whatever the install makes is noted, in a journal that the roll-back
// undoes newest first.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/update_space.h"
#include "file_tree.h"

namespace launcher {

// Program files may stay locked for a moment after the launcher ends: about
// five seconds of attempts, for installing them and for putting them back.
inline constexpr int kLockedFileAttempts = 20;

// One file of the release and where it goes.
struct InstallItem {
  std::wstring source;    // in the staging folder
  std::wstring relative;  // below the installation folder
  uint64_t size = 0;      // bytes
};

struct InstallJournal {
  std::wstring install_folder;
  std::wstring saved_folder;  // copies of the replaced files, by their relative paths

  struct File {
    std::wstring target;
    std::wstring saved;  // empty: the install made the file
    FileStamp stamp;     // of the replaced file
  };
  std::vector<File> files;
  std::vector<std::wstring> folders;  // made by the install, parents first
};

// Whether the drives have room to install `items`: on the saved folder's
// drive for copies of the files they replace and of `player_files` (sizes of
// the player's files that are backed up there too), on the installation's
// drive for what it grows by.
UpdateRefusal CheckInstallFits(const std::vector<InstallItem>& items,
                               const std::vector<uint64_t>& player_files,
                               const InstallJournal& journal);

// Makes the folder below the installation folder with its parents.
void InstallFolder(InstallJournal& journal, const std::wstring& relative);

// Saves the installed file that the item replaces, then copies the item over
// it, in at most `attempts` attempts with a pause after each failed one. On
// failure `error` is "copy failed: " + `label` + " (system error code)".
bool InstallFile(InstallJournal& journal, const InstallItem& item, int attempts,
                 const std::wstring& label, std::wstring& error);

// Undoes, newest first, what the journal noted after the two marks (its
// sizes when they were taken), and forgets it: a replaced file that changed
// is copied back from its saved copy, and files and folders the install made
// are removed. Logs what cannot be undone; false when anything could not.
bool RollBack(InstallJournal& journal, std::size_t file_mark, std::size_t folder_mark);

}  // namespace launcher
