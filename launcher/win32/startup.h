// The launcher's entry: update-helper hand-over or the start-up sequence.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher {

// Runs the launcher (or the update helper) and returns the process exit code.
int LauncherMain(HINSTANCE instance, int show_command);

// Leading decimal digits of a process id argument; anything else gives 0.
// Nothing when the digits do not fit in 32 bits: no id, not a wrapped one.
std::optional<uint32_t> ParseProcessId(std::wstring_view text);

// Gets and dispatches the thread's messages until WM_QUIT; returns its code.
int RunMessageLoop();

}  // namespace launcher
