/*
 * Carries out a planned release as journaled file steps, and undoes or completes one that was cut
 * off. BeginInstall writes the journal, RunInstallStep takes the steps one by one, and then either
 * FinishInstall or RollBackUpdate closes the run. The journal's file name is the state they share:
 * it is renamed to the finishing or the rolling-back name before saved copies are dropped or put
 * back. RecoverUnfinishedUpdate reads that name at a later start to pick the direction, then
 * judges each step by which of its target, fresh and saved files exist. UpdateLock keeps two
 * processes from doing this to one folder at once.
 */
#include "update_install.h"

#include <windows.h>

#include <optional>

#include "core/text.h"
#include "core/update_plan.h"
#include "file_tree.h"
#include "update_helper.h"

namespace launcher {
namespace {

constexpr DWORD kRetryPauseMs = 250;
// Write-through makes the call return only once the move has reached the disk, so the journal's
// renames and the files' moves land in the order the code makes them.
constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The three names of one file step: the installed file, its new bytes and its old ones.
struct StepFiles {
  // After a step the target holds the new bytes, fresh is gone and a replaced file's saved copy
  // remains until FinishInstall or an undo. Recovery relies on these combinations, so the order in
  // which the names appear and vanish must not change.
  std::wstring target;
  std::wstring fresh;
  std::wstring saved;
};

// Both extra names are the target's path with a suffix, so all three lie in one folder and the
// moves between them are renames that copy no data.
StepFiles FilesOf(const std::wstring& install, const JournalStep& step) {
  const std::wstring target = JoinPath(install, WindowsRelative(step.relative));
  return {target, target + Utf8ToWide(kNewFileSuffix), target + Utf8ToWide(kSavedFileSuffix)};
}

std::wstring JournalPath(const std::wstring& install) {
  return JoinPath(install, Utf8ToWide(kUpdateJournalName));
}
std::wstring FinishingPath(const std::wstring& install) {
  return JoinPath(install, Utf8ToWide(kFinishingJournalName));
}
std::wstring RollingBackPath(const std::wstring& install) {
  return JoinPath(install, Utf8ToWide(kRollingBackJournalName));
}

bool Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
  return MoveFileExW(ExtendedPath(from).c_str(), ExtendedPath(to).c_str(), flags) != 0;
}

// Deletes a file, read-only or not; true when it is gone.
bool Delete(const std::wstring& path) {
  // A missing file counts as deleted, which lets the undo and finish passes run again over steps
  // already handled. The attributes are reset first because DeleteFileW refuses a read-only file.
  const std::wstring extended = ExtendedPath(path);
  if (GetFileAttributesW(extended.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  SetFileAttributesW(extended.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(extended.c_str()) != 0;
}

std::wstring Code(DWORD code) { return L" (" + std::to_wstring(code) + L")"; }

// Whether nothing holds the file in a way that stops it being replaced: the
// old bytes are saved only then, since a second name for a file held open
// cannot be removed again until it is closed.
bool CanReplace(const std::wstring& path) {
  const HANDLE file = CreateFileW(ExtendedPath(path).c_str(), DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The old bytes stay under `saved`: a second name for them, or on a drive
// without hard links (FAT) the file itself moved aside.
bool SaveOld(const StepFiles& files) {
  const std::wstring target = ExtendedPath(files.target);
  const std::wstring saved = ExtendedPath(files.saved);
  // Neither the link nor the fallback move overwrites an existing saved name, so an earlier copy
  // of the old bytes is not lost. That is why BeginInstall clears leftovers first.
  if (CreateHardLinkW(saved.c_str(), target.c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  // Only the two codes that mean the file system has no hard links lead to the move. Any other
  // failure, such as a denied access, is returned so that the caller can try again with the target
  // still in place.
  if (code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED) return false;
  return MoveFileExW(target.c_str(), saved.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool UndoReplace(const StepFiles& files, std::size_t& restored) {
  bool undone = true;
  // No saved file means the step had not got as far as saving, or was already undone; only the
  // fresh file is then left to remove. This makes a second roll-back of the same step harmless.
  if (IsFile(files.saved)) {
    // With hard links, target and saved are one file until the replacement, so the extra name is
    // just dropped. When they differ, or the target is missing because it was moved aside, the
    // saved file holds the old bytes and must be moved back.
    if (IsFile(files.target) && IsSameFile(files.target, files.saved)) {
      // Saved, not yet replaced: the saved name is a second link to the old file.
      undone = Delete(files.saved);
      if (!undone) {
        UpdateLog(L"rollback FAILED: cannot remove " + files.saved + Code(GetLastError()) +
                  L", a second name of the unchanged " + files.target);
      }
    } else {
      DWORD code = 0;
      for (int attempt = 0; attempt < kLockedFileAttempts; ++attempt) {
        if (Move(files.saved, files.target, kReplace)) break;
        code = GetLastError();
        Sleep(kRetryPauseMs);
      }
      // Success is judged by the saved name having gone, not by the last return value. While it is
      // still there the function returns before deleting anything, and the step counts as not
      // undone.
      if (IsFile(files.saved)) {
        UpdateLog(L"rollback FAILED: cannot put back " + files.target + Code(code) +
                  L"; its previous copy is " + files.saved);
        return false;
      }
      ++restored;
    }
  }
  Delete(files.fresh);
  return undone;
}

bool UndoCreate(const StepFiles& files, std::size_t& removed) {
  // The fresh file goes first, whether or not the step reached its move. A target that is already
  // absent counts as undone but is not added to `removed`.
  Delete(files.fresh);
  if (!IsFile(files.target)) return true;
  if (Delete(files.target)) {
    ++removed;
    return true;
  }
  UpdateLog(L"rollback FAILED: cannot remove the new " + files.target + Code(GetLastError()));
  return false;
}

// Removes the old files' copies of a finished update; false when one stays.
bool RemoveSavedCopies(const std::wstring& install, const std::vector<JournalStep>& steps) {
  bool removed = true;
  for (const JournalStep& step : steps) {
    // Folders have no saved copy, so there is nothing to drop for them. A copy that cannot be
    // removed does not stop the loop; the rest are still tried.
    if (step.kind == JournalStepKind::kFolder) continue;
    const StepFiles files = FilesOf(install, step);
    Delete(files.fresh);
    if (!Delete(files.saved)) {
      UpdateLog(L"finish: cannot remove the old copy " + files.saved + Code(GetLastError()));
      removed = false;
    }
  }
  return removed;
}

std::optional<std::vector<JournalStep>> ReadJournal(const std::wstring& path) {
  const HANDLE file = CreateFileW(ExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  std::string bytes;
  // The size is checked against the limit before the buffer is allocated, and a short read counts
  // as a failure, so a partial list of steps is never parsed. An empty file skips ReadFile and
  // goes to the parser as it is.
  bool read_all = GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
                  static_cast<uint64_t>(size.QuadPart) <= kMaxJournalBytes;
  if (read_all) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    read_all = bytes.empty() ||
               (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                read == bytes.size());
  }
  CloseHandle(file);
  if (!read_all) return std::nullopt;
  return ParseUpdateJournal(bytes);
}

// The new launcher, the update's last step, is in place: every step before it was taken.
bool LauncherInPlace(const std::wstring& install, const std::vector<JournalStep>& steps) {
  // A plan without a launcher ends in another file, so it gives no such proof and an interrupted
  // run of it is rolled back.
  if (steps.empty() || steps.back().relative != kLauncherProgramName) return false;
  const StepFiles files = FilesOf(install, steps.back());
  // RunInstallStep writes fresh, then saved, then moves fresh over the target. A fresh file still
  // present means the move has not happened; fresh gone with saved present means it has. A created
  // launcher has no saved copy, so its target is the evidence instead.
  if (IsFile(files.fresh)) return false;
  return steps.back().kind == JournalStepKind::kReplace ? IsFile(files.saved)
                                                        : IsFile(files.target);
}

UpdateRecovery Finish(const std::wstring& install, const std::vector<JournalStep>& steps) {
  // The finishing journal is deleted only after every old copy is gone. If one stays, the journal
  // does too, and the next recovery runs this again.
  if (!RemoveSavedCopies(install, steps)) return UpdateRecovery::kIncomplete;
  Delete(FinishingPath(install));
  UpdateLog(L"recovery: the interrupted update had installed every file; it is now finished");
  return UpdateRecovery::kFinished;
}

UpdateRecovery Unreadable(const std::wstring& journal) {
  UpdateLog(L"recovery FAILED: cannot read the update journal " + journal +
            L"; the files it names are left as they are");
  return UpdateRecovery::kIncomplete;
}

// The lock's name: one for each installation folder, however its path is
// written (case, '/' or '\\', a separator at its end, the long-path form).
std::wstring LockName(const std::wstring& install) {
  // Slashes are unified first so that the prefix tests match, and the longer UNC prefix is tested
  // before the shorter one it begins with. For example, "\\?\c:/games/tw1/" becomes
  // "\\?\c:\games\tw1\", then "c:\games\tw1", then "C:\GAMES\TW1", the same as for "C:\Games\TW1".
  std::wstring path = install;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path.replace(0, 8, L"\\\\");
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path.erase(0, 4);
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const wchar_t c : path) hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
  wchar_t hex[17] = {};
  // Fills the 16 digits from the right, taking the lowest four bits each time; the 17th element
  // stays zero and ends the string. Hashing also keeps backslashes out of the name, which a mutex
  // name may not contain after its "Local\" prefix.
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 15];
  return L"Local\\tw1-update-" + std::wstring(hex);
}

}  // namespace

UpdateLock::UpdateLock(const std::wstring& install_folder, DWORD wait_ms)
    : mutex_(CreateMutexW(nullptr, FALSE, LockName(install_folder).c_str())) {
  if (mutex_ == nullptr) return;
  const DWORD waited = WaitForSingleObject(mutex_, wait_ms);
  // An abandoned mutex means its last owner ended without releasing it, and the wait still grants
  // ownership. The files that owner left half done are what recovery is for.
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

UpdateLock::~UpdateLock() {
  // Release only what was acquired: a wait that timed out owns nothing. A nested lock on the same
  // thread releases just its own level, so the helper keeps its outer lock after recovery returns.
  if (held_) ReleaseMutex(mutex_);
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

InstallSteps PlanInstallSteps(const UpdatePlan& plan, const std::wstring& staging_folder,
                              const std::wstring& install_folder) {
  InstallSteps planned;
  const auto add_file = [&](const PlannedFile& file) {
    // The kind is fixed now, before anything is touched, and goes into the journal. Later the
    // target's presence could not tell an original file from one the update made.
    const bool installed = IsFile(JoinPath(install_folder, WindowsRelative(file.relative)));
    planned.steps.push_back(
        {installed ? JournalStepKind::kReplace : JournalStepKind::kCreate, file.relative});
    planned.sources.push_back(JoinPath(staging_folder, WindowsRelative(plan.staged[file.entry])));
  };
  for (const PlannedFile& file : plan.programs) add_file(file);
  planned.programs_end = planned.steps.size();
  for (const PlannedFolder& folder : plan.folders) {
    const std::size_t first = planned.steps.size();
    for (const std::string& relative : folder.folders) {
      if (!IsFolder(JoinPath(install_folder, WindowsRelative(relative)))) {
        planned.steps.push_back({JournalStepKind::kFolder, relative});
        // An empty source keeps `sources` aligned with `steps`, since both are read with the same
        // index.
        planned.sources.emplace_back();
      }
    }
    for (const PlannedFile& file : folder.files) add_file(file);
    planned.folders.emplace_back(first, planned.steps.size());
  }
  // With three programs, one missing folder with two files, and a launcher, programs_end is 3, the
  // folder's range is [3, 6), launcher_first is 6 and there are 7 steps. Without a launcher,
  // launcher_first equals the number of steps and its range is empty.
  planned.launcher_first = planned.steps.size();
  if (plan.launcher) add_file(*plan.launcher);
  return planned;
}

bool BeginInstall(const std::wstring& install_folder, const std::vector<JournalStep>& steps,
                  std::wstring& error) {
  // A stale saved file would later be taken for the old bytes of this update and put back by an
  // undo. An unfinished update must therefore be recovered before this call, as its saved files
  // would be deleted here.
  for (const JournalStep& step : steps) {
    if (step.kind == JournalStepKind::kFolder) continue;
    const StepFiles files = FilesOf(install_folder, step);
    Delete(files.fresh);
    Delete(files.saved);
  }
  const std::wstring journal = JournalPath(install_folder);
  const std::wstring aside = journal + Utf8ToWide(kNewFileSuffix);
  const DWORD code = WriteFileFlushed(aside, FormatUpdateJournal(steps));
  // The journal appears under its real name only when complete, so a crash during the write leaves
  // just the aside file, which recovery deletes.
  if (code != 0 || !Move(aside, journal, kReplace)) {
    error = L"cannot write the update journal " + journal + Code(code != 0 ? code : GetLastError());
    Delete(aside);
    return false;
  }
  return true;
}

bool RunInstallStep(const std::wstring& install_folder, const JournalStep& step,
                    const std::wstring& source, int attempts, const std::wstring& label,
                    std::wstring& error) {
  if (step.kind == JournalStepKind::kFolder) {
    // The result is not checked: if the folder is missing afterwards, the first file copied into
    // it fails and reports the error.
    CreateDirectoryW(ExtendedPath(JoinPath(install_folder, WindowsRelative(step.relative))).c_str(),
                     nullptr);
    return true;
  }
  const StepFiles files = FilesOf(install_folder, step);
  // The slow copy is done beside the target, so the installed file stays whole until the final
  // rename.
  DWORD code = CopyFileFlushed(source, files.fresh);
  if (code != 0) {
    // Its blocks go back to the drive at once, so that a full drive can still take the undo.
    Delete(files.fresh);
    error = L"copy failed: " + label + Code(code);
    return false;
  }
  const bool replaces = step.kind == JournalStepKind::kReplace;
  // A file still held open can neither be saved nor replaced: both wait for it.
  bool saved = !replaces;
  // `saved` stays true across attempts, so a retry after a failed move does not save twice; the
  // saved name would then be taken, or the target already moved aside. A created file is moved
  // without the replace flag, so it fails if something has appeared under its name.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (!saved) saved = CanReplace(files.target) && SaveOld(files);
    if (saved && Move(files.fresh, files.target, replaces ? kReplace : MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    code = GetLastError();
    Sleep(kRetryPauseMs);
  }
  error = L"copy failed: " + label + Code(code);
  return false;
}

bool RollBack(const std::wstring& install_folder, const std::vector<JournalStep>& steps,
              std::size_t from, std::size_t to) {
  bool complete = true;
  std::size_t restored = 0;
  std::size_t removed = 0;
  // Counting down from `to` and using i - 1 keeps the unsigned index from wrapping when `from` is
  // 0; [3, 6) visits 5, 4, 3. Newest first also empties a new folder before its own step is
  // reached.
  for (std::size_t i = to; i > from; --i) {
    const JournalStep& step = steps[i - 1];
    if (step.kind == JournalStepKind::kFolder) {
      // RemoveDirectoryW removes only an empty folder, so one that holds other files stays; this
      // does not make the roll-back incomplete.
      RemoveDirectoryW(
          ExtendedPath(JoinPath(install_folder, WindowsRelative(step.relative))).c_str());
      continue;
    }
    const StepFiles files = FilesOf(install_folder, step);
    const bool undone = step.kind == JournalStepKind::kReplace ? UndoReplace(files, restored)
                                                               : UndoCreate(files, removed);
    // One failed step does not end the loop, so as much as possible is put back.
    complete = complete && undone;
  }
  UpdateLog(L"rollback: replaced files put back: " + std::to_wstring(restored) +
            L"; new files removed: " + std::to_wstring(removed));
  return complete;
}

bool FinishInstall(const std::wstring& install_folder, const std::vector<JournalStep>& steps) {
  // This rename is the point of no return: before it the update can be undone, after it the saved
  // copies may go. Leftover copies still give true, because the finishing journal then stays and
  // recovery removes them later.
  if (!Move(JournalPath(install_folder), FinishingPath(install_folder), kReplace)) return false;
  if (RemoveSavedCopies(install_folder, steps)) Delete(FinishingPath(install_folder));
  return true;
}

bool RollBackUpdate(const std::wstring& install_folder, const std::vector<JournalStep>& steps) {
  const std::wstring journal = JournalPath(install_folder);
  const std::wstring rolling_back = RollingBackPath(install_folder);
  // The journal is absent here when recovery resumes an undo that was already marked. The mark
  // matters because a half-undone launcher, its fresh file gone and its saved copy still locked,
  // would look to LauncherInPlace like a finished update.
  if (IsFile(journal) && !Move(journal, rolling_back, kReplace)) {
    UpdateLog(L"rollback FAILED: cannot mark the update's journal " + journal +
              Code(GetLastError()) + L" as being undone; nothing was undone");
    return false;
  }
  if (!RollBack(install_folder, steps, 0, steps.size())) return false;
  Delete(rolling_back);
  return true;
}

UpdateRecovery RecoverUnfinishedUpdate(const std::wstring& install_folder) {
  // Does not wait. Called from the helper, which already holds the lock on this thread, it
  // succeeds at once; in another process it fails while the helper runs.
  const UpdateLock lock(install_folder, 0);
  if (!lock.held()) {
    UpdateLog(L"recovery: an update of " + install_folder + L" is under way; nothing is touched");
    return UpdateRecovery::kUnderWay;
  }
  const std::wstring journal = JournalPath(install_folder);
  const std::wstring finishing = FinishingPath(install_folder);
  // Checked first, since some saved copies may already be gone and only going forward is possible.
  if (IsFile(finishing)) {
    UpdateLog(L"recovery: found the journal of an update that was being finished");
    const auto steps = ReadJournal(finishing);
    return steps ? Finish(install_folder, *steps) : Unreadable(finishing);
  }
  const std::wstring rolling_back = RollingBackPath(install_folder);
  std::optional<std::vector<JournalStep>> steps;
  if (IsFile(rolling_back)) {
    UpdateLog(L"recovery: found the journal of an update that was being undone");
    steps = ReadJournal(rolling_back);
    if (!steps) return Unreadable(rolling_back);
  } else {
    // A journal that was still being written: no file had been touched.
    Delete(journal + Utf8ToWide(kNewFileSuffix));
    if (!IsFile(journal)) return UpdateRecovery::kNone;
    UpdateLog(L"recovery: found the journal of an interrupted update");
    steps = ReadJournal(journal);
    if (!steps) return Unreadable(journal);
    // If the finishing mark cannot be made, control falls through to the roll-back, which is still
    // possible because no saved copy has been removed.
    if (LauncherInPlace(install_folder, *steps) && Move(journal, finishing, kReplace)) {
      return Finish(install_folder, *steps);
    }
  }
  if (!RollBackUpdate(install_folder, *steps)) {
    UpdateLog(
        L"recovery FAILED: the interrupted update could not be put back completely; its "
        L"journal and saved files are kept for the next start");
    return UpdateRecovery::kIncomplete;
  }
  UpdateLog(L"recovery: the interrupted update was rolled back; the previous installation is back");
  return UpdateRecovery::kRolledBack;
}

bool HasUnfinishedUpdate(const std::wstring& install_folder) {
  // Any of the three names counts. The aside file of a journal still being written does not, as no
  // installed file had changed by then.
  return IsFile(JournalPath(install_folder)) || IsFile(FinishingPath(install_folder)) ||
         IsFile(RollingBackPath(install_folder));
}

}  // namespace launcher
