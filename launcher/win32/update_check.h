// The release check, the update banner's data and the update's start.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace launcher {

struct UpdateState {
  std::wstring latest_tag;
  std::wstring archive_url;
  // Set once, after both texts, with release order; read with acquire order.
  std::atomic<bool> available{false};
};

// The process-wide update state.
UpdateState& UpdateInfo();

// Tells the player when the previous update failed; before the main window exists.
void CheckFailedUpdate();
// Looks for a newer release; fills UpdateInfo and posts WM_APP to the window.
void UpdateCheckThread(HWND main_window);
// Downloads the newer release and starts the update helper.
void RunUpdate(HWND main_window);

}  // namespace launcher
