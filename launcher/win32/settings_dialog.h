// The settings dialog behind the Settings button.
#pragma once

#include <windows.h>

namespace launcher {

// Shows the settings dialog, modal over the main window.
void OpenSettingsDialog(HWND main_window);

}  // namespace launcher
