// The message box of a failed write of tarnwell.toml.
#pragma once

#include <windows.h>

#include <filesystem>

#include "core/settings_toml_save.h"

namespace launcher {

// "TWLauncher — Save error" naming the launcher's tarnwell.toml; owned by `owner`
// (may be null).
void ShowSaveErrorBox(HWND owner);
// The same naming another file of the launcher.
void ShowSaveErrorBox(HWND owner, const std::filesystem::path& path);

// The message for a save of the launcher's tarnwell.toml that wrote nothing:
// the box above for WriteFailed, else why the launcher refused.
void ShowSaveErrorBox(HWND owner, const SaveResult& result);

}  // namespace launcher
