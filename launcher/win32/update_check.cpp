/*
 * Finds out whether a newer release exists and tells the player how an earlier, unfinished update
 * ended. CheckForUpdate moves what QueryUpdate found into one process-wide UpdateState, sets its
 * flag and posts a message, so that another thread can read the texts without a lock. The start-up
 * part is separate: RecoverInterruptedUpdate has to come before CheckFailedUpdate, which takes its
 * result and looks for a log at the same path.
 */
#include "update_check.h"

#include <shellapi.h>

#include <cstdio>

#include "core/main_window_model.h"
#include "core/text.h"
#include "core/update_release.h"
#include "launcher_directory.h"
#include "process_reset.h"
#include "release_service.h"
#include "temp_folder.h"
#include "update_dialogs.h"
#include "update_helper.h"

namespace launcher {

namespace {
UpdateState update_state;
const tarnwell::ProcessStateReset reset_update_state([] { tarnwell::Renew(update_state); });

// What the start did about an update that was cut off, for the player.
std::wstring RecoveryNotice(UpdateRecovery recovery) {
  switch (recovery) {
    case UpdateRecovery::kNone:
      return {};
    case UpdateRecovery::kRolledBack:
      return Translate(std::string(
          "The last update was interrupted before it was finished. The previous version was put "
          "back as it was."));
    case UpdateRecovery::kFinished:
      return Translate(std::string(
          "The last update was interrupted after all its new files were in place. It has now "
          "been finished."));
    case UpdateRecovery::kIncomplete:
      return Translate(std::string(
          "The last update was interrupted, and some of its files could not be put back yet. The "
          "update log names them; the launcher tries again at its next start."));
    case UpdateRecovery::kUnderWay:
      return Translate(
          std::string("An update is being installed. The launcher starts again once it is done."));
  }
  return {};
}
}  // namespace

UpdateState& UpdateInfo() { return update_state; }

// Each failed step ends in nullopt, so a lost connection, an unreadable answer and an up-to-date
// launcher look the same to the caller.
std::optional<FoundUpdate> QueryUpdate(const HttpsTarget& api) {
  const std::optional<std::string> body = HttpsGet(api);
  if (!body) return std::nullopt;
  const std::optional<LatestRelease> release = ParseLatestRelease(*body);
  if (!release || release->tag.empty() || !IsNewerVersion(release->tag, kLauncherVersion) ||
      release->archive_url.empty()) {
    return std::nullopt;
  }
  // The digest in the release itself wins; the separate checksum file is fetched only when that
  // one is empty. If this fails too, the update is still returned, with an empty digest, and
  // RunUpdate refuses it after the player has confirmed.
  std::string digest = release->archive_sha256;
  if (digest.empty() && !release->checksum_url.empty()) {
    if (const auto checksum = HttpsTargetFromUrl(Utf8ToWide(release->checksum_url))) {
      if (const auto text = HttpsGet(*checksum)) digest = ParseSha256Text(*text).value_or("");
    }
  }
  return FoundUpdate{Utf8ToWide(release->tag), Utf8ToWide(release->archive_url),
                     Utf8ToWide(digest)};
}

void CheckForUpdate(HWND main_window, const HttpsTarget& api) {
  std::optional<FoundUpdate> found = QueryUpdate(api);
  if (!found) return;
  UpdateState& state = UpdateInfo();
  state.latest_tag = std::move(found->tag);
  state.archive_url = std::move(found->archive_url);
  state.archive_sha256 = std::move(found->archive_sha256);
  // Must stay after the three texts: the release store pairs with the acquire load in RunUpdate,
  // so a thread that sees true also sees the finished strings.
  state.available.store(true, std::memory_order_release);
  // With a null window PostMessageW would put the message into this thread's own queue.
  if (main_window != nullptr) PostMessageW(main_window, WM_APP, 0, 0);
}

void UpdateCheckThread(HWND main_window) {
  CheckForUpdate(main_window, HttpsTarget{kReleaseServiceHost, INTERNET_DEFAULT_HTTPS_PORT,
                                          Utf8ToWide(kReleaseQueryPath)});
}

std::wstring UpdateLogPath() {
  const std::wstring temp = TemporaryFolder();
  // No separator is added here, so the temporary folder has to end with a backslash.
  return temp.empty() ? std::wstring() : temp + L"tw1_update.log";
}

UpdateRecovery RecoverInterruptedUpdate() {
  SetUpdateLogPath(UpdateLogPath());
  const UpdateRecovery recovery = RecoverUnfinishedUpdate(LauncherDirectory().wstring());
  SetUpdateLogPath({});
  return recovery;
}

void TellUpdateUnderWay() {
  MessageBoxW(nullptr, RecoveryNotice(UpdateRecovery::kUnderWay).c_str(),
              Translate(std::string("Update under way")).c_str(), MB_OK | MB_ICONINFORMATION);
}

void CheckFailedUpdate(UpdateRecovery recovery) {
  const std::wstring log = UpdateLogPath();
  // Opened just to learn whether the log exists, and closed at once so that this handle cannot
  // stand in the way of DeleteFileW below.
  FILE* file = log.empty() ? nullptr : _wfopen(log.c_str(), L"rb");
  if (file != nullptr) std::fclose(file);
  const std::wstring caption = Translate(std::string("Previous update did not finish"));
  std::wstring message = RecoveryNotice(recovery);
  if (file == nullptr) {
    // No log to offer: only what the start did.
    const UINT icon = recovery == UpdateRecovery::kIncomplete ? MB_ICONWARNING : MB_ICONINFORMATION;
    if (!message.empty()) MessageBoxW(nullptr, message.c_str(), caption.c_str(), MB_OK | icon);
    return;
  }
  if (!message.empty()) message += L"\r\n\r\n";
  message += Translate(std::string("The auto-updater logged an error on the last attempt. Open "
                                   "the diagnostic log? (No = delete log and continue.)")) +
             L"\r\n\r\n" + log;
  // Yes leaves the log in place, so a later call finds it and asks again.
  if (ShowConfirmDialog(nullptr, caption, message, kNoticeDialogSize) == IDYES) {
    ShellExecuteW(nullptr, L"open", L"notepad.exe", log.c_str(), nullptr, SW_SHOWNORMAL);
  } else {
    DeleteFileW(log.c_str());
  }
}

}  // namespace launcher
