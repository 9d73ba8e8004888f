// Whether the player can see what the program shows: SDL 2.26 falls back to its off-screen
// driver when no display can be reached, and its message box "succeeds" without any.
#pragma once

#include <string>

namespace rex::ui {

// Whether SDL's current video driver shows nothing to anyone (off-screen, dummy) without
// SDL_VIDEODRIVER having asked for it; false when the video subsystem is not initialised.
bool IsUnseenVideoDriverNotAskedFor();

// Why no display can be reached, in the player's words: "no display (DISPLAY is not set)" or
// "the display :99 cannot be reached".
std::string UnreachableDisplayReason();

// Whether the X display that DISPLAY names answers a connection.
bool CanReachDisplay();

}  // namespace rex::ui
