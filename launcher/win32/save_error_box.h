// The message box of a failed write of tarnwell.toml.
#pragma once

#include <windows.h>

namespace launcher {

// "TWLauncher — Save error" naming the launcher's tarnwell.toml; owned by `owner`
// (may be null).
void ShowSaveErrorBox(HWND owner);

}  // namespace launcher
