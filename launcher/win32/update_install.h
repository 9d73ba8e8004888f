// Installing the staged release so that whatever stops it (a failed copy, a
// full drive, the helper killed) leaves every installed file with its old
// bytes or its new ones, and can be undone or finished later: the journal of
// every step is on disk before the first file is touched; each file's new
// bytes are written beside it and flushed, its old bytes are kept beside it
// by a hard link (or by moving it aside where the drive has no links), and
// the new file is then moved over it. Nothing of that needs free room but
// the new bytes, and undoing it needs none.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/update_journal.h"
#include "core/update_plan.h"

namespace launcher {

// Program files may stay locked for a moment after the launcher ends: about
// five seconds of attempts, for installing them and for putting them back.
inline constexpr int kLockedFileAttempts = 20;

// The steps that install a planned release from the staging folder, in order.
struct InstallSteps {
  std::vector<JournalStep> steps;
  std::vector<std::wstring> sources;  // a file step's staged file, by step
  std::size_t programs_end = 0;       // the program files are the steps before it
  // Each planned folder's steps [first, second), in the plan's order.
  std::vector<std::pair<std::size_t, std::size_t>> folders;
  // The launcher's step, when the release has one, is last: from here on.
  std::size_t launcher_first = 0;
};

// Plans the steps: a folder step for each planned folder that the
// installation lacks, a replace or create step for each file.
InstallSteps PlanInstallSteps(const UpdatePlan& plan, const std::wstring& staging_folder,
                              const std::wstring& install_folder);

// Writes the journal of the steps into the installation folder (aside,
// flushed, then moved into place), after removing files left under the names
// the steps will use beside their files. False with `error` set when it
// cannot; nothing of the installation has changed then.
bool BeginInstall(const std::wstring& install_folder, const std::vector<JournalStep>& steps,
                  std::wstring& error);

// Takes one step: makes the folder, or installs the file from `source` in at
// most `attempts` attempts with a pause after each failed one. On failure
// `error` is "copy failed: " + `label` + " (system error code)", and
// RollBack undoes what the step did.
bool RunInstallStep(const std::wstring& install_folder, const JournalStep& step,
                    const std::wstring& source, int attempts, const std::wstring& label,
                    std::wstring& error);

// Undoes the steps [from, to) newest first, whichever of them were taken
// or begun: a replaced file gets its old bytes back, files and folders the
// update made are removed. Logs what cannot be undone; false when anything
// could not.
bool RollBack(const std::wstring& install_folder, const std::vector<JournalStep>& steps,
              std::size_t from, std::size_t to);

// Marks the update as finished (every new file is in place), then removes
// the old files' copies and the journal. False when the mark cannot be made:
// nothing has changed, and the update may still be rolled back.
bool FinishInstall(const std::wstring& install_folder, const std::vector<JournalStep>& steps);

// Undoes the whole update: marks its journal so first, then undoes every
// step and removes the journal. False when the mark cannot be made (nothing
// is undone then) or anything could not be undone (the log names it); the
// journal stays for the next start either way.
bool RollBackUpdate(const std::wstring& install_folder, const std::vector<JournalStep>& steps);

// What the start found of an update that did not end.
enum class UpdateRecovery {
  kNone,        // no unfinished update
  kRolledBack,  // put back as it was before
  kFinished,    // every new file was in place; the update is now finished
  kIncomplete,  // something could not be put back (the log names it); tried again next start
  kUnderWay,    // the helper is installing an update now: nothing was touched
};

// The lock of one installation folder, held by the helper for its whole run
// and by a start while it recovers, so that an update under way is never
// undone beneath the helper by a launcher the player starts meanwhile. A
// thread that holds it may take it again. The helper killed gives it up.
class UpdateLock {
 public:
  // Waits at most `wait_ms` for it.
  UpdateLock(const std::wstring& install_folder, DWORD wait_ms);
  ~UpdateLock();
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  bool held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// Puts back, or finishes, an update of the installation folder that was cut
// off, and logs which; nothing while another process holds its lock. An update is finished when it had marked itself so,
// or when its last step (the new launcher) is in place and its undoing had
// not begun; otherwise it is rolled back. Until that succeeds, its journal
// and saved files are kept.
UpdateRecovery RecoverUnfinishedUpdate(const std::wstring& install_folder);

// Whether an unfinished update's journal lies in the installation folder.
bool HasUnfinishedUpdate(const std::wstring& install_folder);

}  // namespace launcher
