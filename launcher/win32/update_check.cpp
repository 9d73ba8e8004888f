#include "update_check.h"

namespace launcher {

namespace {
UpdateState update_state;
}  // namespace

UpdateState& UpdateInfo() { return update_state; }

// No update has run yet, so none can have failed.
void CheckFailedUpdate() {}

// Releases are not queried yet: the flag stays clear and no banner appears.
void UpdateCheckThread(HWND main_window) {}

// Unreachable while no banner appears.
void RunUpdate(HWND main_window) {}

}  // namespace launcher
