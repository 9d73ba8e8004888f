// ApplyUpdate: wait for the launcher, check and extract the archive, back up
// the player's files, install the release and start the launcher again.
#include "update_helper.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "core/main_window_model.h"
#include "core/text.h"
#include "core/update_plan.h"
#include "core/update_release.h"
#include "file_tree.h"
#include "sha256_file.h"
#include "temp_folder.h"
#include "update_archive.h"
#include "update_install.h"

namespace launcher {
namespace {

constexpr DWORD kSettleMs = 500;

std::wstring g_log_path;

void BackUp(const std::wstring& install, const std::wstring& backup) {
  const std::wstring userdata = JoinPath(install, L"userdata");
  if (IsFolder(userdata)) {
    std::wstring error;
    if (CopyTreeExcept(userdata, JoinPath(backup, L"userdata"), L"cache", error)) {
      UpdateLog(L"backup: userdata (without cache) -> " + backup);
    } else {
      UpdateLog(L"backup FAILED (continuing): " + error);
    }
  }
  for (const char* name : kBackedUpSettingsFiles) {
    const std::wstring file = JoinPath(install, Utf8ToWide(name));
    if (IsFile(file)) CopyFileW(file.c_str(), JoinPath(backup, Utf8ToWide(name)).c_str(), FALSE);
  }
}

bool VerifyArchive(const std::wstring& archive, const std::wstring& expected, std::wstring& error) {
  const std::string wanted = WideToUtf8(expected);
  if (!IsSha256Hex(wanted)) {
    error = L"no valid SHA-256 digest was given for the archive";
    return false;
  }
  const std::optional<std::string> actual = Sha256OfFile(archive);
  if (!actual) {
    error = L"cannot read the archive to check its SHA-256 digest";
    return false;
  }
  std::string lower = wanted;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (*actual != lower) {
    error =
        L"archive digest mismatch: expected " + Utf8ToWide(lower) + L", got " + Utf8ToWide(*actual);
    return false;
  }
  UpdateLog(L"verify: sha256 " + Utf8ToWide(*actual) + L" ok");
  return true;
}

// Checks and stages the archive; false with `error` set. Nothing of the
// installation has changed yet.
bool Stage(const std::wstring& archive_path, const std::wstring& install,
           const std::wstring& expected_sha256, const std::wstring& temp, UpdatePlan& plan,
           std::wstring& error) {
  if (!VerifyArchive(archive_path, expected_sha256, error)) return false;
  UpdateArchive archive;
  if (!OpenUpdateArchive(archive_path, archive, error)) {
    error = L"zip open failed: " + error;
    return false;
  }
  const UpdateRefusal refusal = CheckUpdateArchive(archive, temp, install, plan);
  if (refusal.kind != UpdateRefusalKind::kNone) {
    error = Utf8ToWide(UpdateRefusalLogText(refusal));
    return false;
  }
  return ExtractZip(archive, plan, StagingFolder(temp), error);
}

// Installs the steps [first, end); false with `error` set at the first that fails.
bool RunSteps(const std::wstring& install, const InstallSteps& planned, std::size_t first,
              std::size_t end, bool program, std::wstring& error) {
  for (std::size_t i = first; i < end; ++i) {
    const std::wstring relative = WindowsRelative(planned.steps[i].relative);
    // Program files may still be held by the launcher that just ended.
    if (!RunInstallStep(install, planned.steps[i], planned.sources[i],
                        program ? kLockedFileAttempts : 1, program ? relative : planned.sources[i],
                        error)) {
      return false;
    }
    if (program) UpdateLog(L"copy: " + relative);
  }
  return true;
}

// Every step of the installation, in order; false with `error` set. What was
// done before a failure is undone by the caller's roll-back.
bool Install(const std::wstring& install, const UpdatePlan& plan, const InstallSteps& planned,
             std::wstring& error) {
  if (!RunSteps(install, planned, 0, planned.programs_end, true, error)) return false;
  for (std::size_t g = 0; g < plan.folders.size(); ++g) {
    const ReleaseFolder& folder = *plan.folders[g].folder;
    const auto [first, end] = planned.folders[g];
    std::wstring folder_error;
    if (RunSteps(install, planned, first, end, false, folder_error)) {
      UpdateLog(L"copy: " + Utf8ToWide(folder.log_name) + L"/*");
      continue;
    }
    if (folder.required) {
      error = folder_error;
      return false;
    }
    // A folder half copied would mix two releases' files: the old ones come back.
    UpdateLog(Utf8ToWide(folder.failed) + folder_error);
    // Finishing would remove the old copies of what could not be put back.
    if (!RollBack(install, planned.steps, first, end)) {
      error = folder_error;
      return false;
    }
  }
  // Last, so that a failure above leaves the previous launcher, which
  // still offers this release and can apply it again.
  return RunSteps(install, planned, planned.launcher_first, planned.steps.size(), true, error);
}

bool Failed(const std::wstring& error) {
  UpdateLog(L"FAILED: " + error);
  return false;
}

// Stages, backs up and installs; false after logging why. A failure after
// the journal was written is rolled back; when that cannot be completed, the
// journal and the saved files stay for the next start.
bool Update(const std::wstring& archive_path, const std::wstring& install,
            const std::wstring& expected_sha256, const std::wstring& temp) {
  if (RecoverUnfinishedUpdate(install) == UpdateRecovery::kIncomplete) {
    UpdateRefusal refusal;
    refusal.kind = UpdateRefusalKind::kUnfinishedUpdate;
    return Failed(Utf8ToWide(UpdateRefusalLogText(refusal)));
  }
  UpdatePlan plan;
  std::wstring error;
  if (!Stage(archive_path, install, expected_sha256, temp, plan, error)) return Failed(error);
  UpdateLog(L"stage: zip root resolved to " +
            JoinPath(StagingFolder(temp), WindowsRelative(plan.root)));
  for (const std::string& name : plan.missing_programs) {
    UpdateLog(L"skip: " + Utf8ToWide(name) + L" (not in zip)");
  }

  const std::wstring backup = temp + L"tw1_update_backup";
  RemoveTree(backup);
  CreateFolders(backup);
  BackUp(install, backup);

  const InstallSteps planned = PlanInstallSteps(plan, StagingFolder(temp), install);
  if (!BeginInstall(install, planned.steps, error)) return Failed(error);
  if (Install(install, plan, planned, error)) {
    if (FinishInstall(install, planned.steps)) return true;
    error = L"cannot mark the update as finished in its journal (" +
            std::to_wstring(GetLastError()) + L")";
  }
  Failed(error);
  if (!RollBackUpdate(install, planned.steps)) {
    UpdateLog(
        L"rollback: incomplete; the update's journal and the previous copies of the files "
        L"beside them are kept for the next start");
  }
  return false;
}

}  // namespace

void UpdateLog(const std::wstring& line) {
  if (g_log_path.empty()) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[32] = {};
  std::snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d] ", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  const std::string text = stamp + WideToUtf8(line.data(), line.size()) + "\r\n";
  HANDLE log = CreateFileW(g_log_path.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(log);
}

void SetUpdateLogPath(const std::wstring& path) { g_log_path = path; }

void RelaunchLauncher(const std::wstring& install_folder) {
  const std::wstring program = JoinPath(install_folder, Utf8ToWide(kLauncherProgramName));
  std::wstring command = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     install_folder.c_str(), &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

int ApplyUpdate(const std::wstring& archive_path, const std::wstring& install_folder,
                std::optional<uint32_t> launcher_process_id, const std::wstring& expected_sha256) {
  const std::wstring temp = TemporaryFolder();
  if (temp.empty()) return 2;
  SetUpdateLogPath(temp + L"tw1_update.log");
  HANDLE log = CreateFileW(g_log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
  UpdateLog(L"update helper " + Utf8ToWide(kLauncherVersion) + L" starting; zip=" + archive_path +
            L" dest=" + install_folder);
  // Given up before the launcher is started again, which recovers only once it holds it.
  std::optional<UpdateLock> lock(std::in_place, install_folder, kLauncherExitWaitMs);
  if (!launcher_process_id) {
    UpdateLog(L"wait: the launcher's process id is not a decimal number of 32 bits; not waiting");
  } else if (*launcher_process_id != 0) {
    HANDLE launcher = OpenProcess(SYNCHRONIZE, FALSE, *launcher_process_id);
    if (launcher != nullptr) {
      UpdateLog(L"wait: launcher exit");
      WaitForSingleObject(launcher, kLauncherExitWaitMs);
      CloseHandle(launcher);
    }
  }
  Sleep(kSettleMs);

  const bool installed =
      lock->held() ? Update(archive_path, install_folder, expected_sha256, temp)
                   : Failed(L"another update of " + install_folder + L" is under way");
  RemoveTree(StagingFolder(temp));
  DeleteFileW(archive_path.c_str());
  lock.reset();
  if (installed) {
    UpdateLog(L"update: success -- relaunching");
    DeleteFileW(g_log_path.c_str());
    RelaunchLauncher(install_folder);
    return 0;
  }
  UpdateLog(L"update: aborted -- launching previous build");
  RelaunchLauncher(install_folder);
  return 1;
}

}  // namespace launcher
