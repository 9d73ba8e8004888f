// The launcher's start window: class, creation, buttons and input.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/main_window_model.h"

namespace launcher {

inline constexpr wchar_t kMainWindowClass[] = L"TWLauncherWindow";
inline constexpr DWORD kMainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Rebuilds the buttons for a client of this size, with the banner once an update exists.
void LayoutButtons(int32_t client_width, int32_t client_height);

// The buttons and the keyboard focus, as the painter reads them.
const MainWindowModel& MainButtons();

// Test hook: no buttons, and the focus back on PLAY.
void ResetMainButtonsForTesting();

// Registers "TWLauncherWindow" with the application icon; false on failure.
bool RegisterMainWindowClass(HINSTANCE instance);

// Creates the window of 1280 by 720 client pixels centred on the primary
// screen; null on failure.
HWND CreateMainWindow(HINSTANCE instance);

}  // namespace launcher
