// PLAY: start the game program that matches the installed data.
#pragma once

#include <windows.h>

namespace launcher {

// Starts the game program from the launcher's folder and closes the main
// window; on failure tells the player and leaves the launcher open.
void LaunchGame(HWND main_window);

}  // namespace launcher
