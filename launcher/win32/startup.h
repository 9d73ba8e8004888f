// The launcher's entry: update-helper hand-over or the start-up sequence.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher {

// Runs the launcher (or the update helper) and returns the process exit code.
int LauncherMain(HINSTANCE instance, int show_command);

// A process id argument: decimal digits only, within 32 bits. Nothing for
// anything else ("12abc", "-5", "", digits past 32 bits): no id, rather than
// a part of it or a wrapped one, which could name another process.
std::optional<uint32_t> ParseProcessId(std::wstring_view text);

// Gets and dispatches the thread's messages until WM_QUIT; returns its code.
int RunMessageLoop();

}  // namespace launcher
