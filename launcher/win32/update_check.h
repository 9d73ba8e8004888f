// The release check, the update banner's data and the failed-update notice.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

#include "https_client.h"
#include "update_install.h"

namespace launcher {

struct UpdateState {
  std::wstring latest_tag;
  std::wstring archive_url;
  // The archive's published SHA-256 (hexadecimal); empty when the release
  // publishes none, which makes the update refuse to install.
  std::wstring archive_sha256;
  // Set once, after the texts, with release order; read with acquire order.
  std::atomic<bool> available{false};
};

// The process-wide update state.
UpdateState& UpdateInfo();

struct FoundUpdate {
  std::wstring tag;
  std::wstring archive_url;
  std::wstring archive_sha256;
};

// Asks the release service at `api` for the latest release; something when
// it is newer than this launcher and has an archive of the project.
std::optional<FoundUpdate> QueryUpdate(const HttpsTarget& api);

// QueryUpdate, then fills UpdateInfo and posts WM_APP to the window.
void CheckForUpdate(HWND main_window, const HttpsTarget& api);
// CheckForUpdate with the release service this launcher was built for.
void UpdateCheckThread(HWND main_window);

// The temporary folder + "tw1_update.log"; empty when there is no temporary folder.
std::wstring UpdateLogPath();

// Puts back or finishes an update of the launcher's folder that was cut off,
// logging into the update's log; before anything else touches the folder.
UpdateRecovery RecoverInterruptedUpdate();

// Tells the player that the helper is installing an update (kUnderWay), in
// place of the start.
void TellUpdateUnderWay();

// Tells the player when the previous update failed, and what the start did
// about an update that was cut off; before the main window exists.
void CheckFailedUpdate(UpdateRecovery recovery = UpdateRecovery::kNone);

}  // namespace launcher
