// Keyboard and mouse: the mouse camera that the game's hooks take over.
#pragma once

namespace rex::input::mnk {

bool IsMouseCameraHookActive();
// While active, mouse movement goes to TakeMouseCameraDelta instead of the right stick.
void SetMouseCameraHookActive(bool active);
// Writes the mouse movement in pixels gathered since the previous take and clears it.
void TakeMouseCameraDelta(float& dx, float& dy);
// The game's camera code ran this frame.
void NoteMouseAimFrame();
// Number of NoteMouseAimFrame calls so far.
unsigned long long MouseAimFrameCount();

// Adds mouse movement in pixels (from the window's relative motion).
void AddMouseDelta(float dx, float dy);

}  // namespace rex::input::mnk
