#include "settings_dialog.h"

namespace launcher {

// The dialog does not exist yet; the button does nothing.
void OpenSettingsDialog(HWND main_window) {}

}  // namespace launcher
