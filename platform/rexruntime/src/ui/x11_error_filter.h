// Keeps Xlib from ending the program over a wake-up that reached a window after it closed.
//
// SDL wakes its event loop from other threads by sending a client message to one of the
// application's windows on a display connection of its own. When the window is destroyed on the
// main connection at the same time, the X server can take the destroy first and refuse the
// message with BadWindow, and Xlib's default handler then exits the process. The refusal means
// only that a wake-up nobody waits for any more was dropped.
#pragma once

namespace rex::ui {

// Installs the filter under whatever handler is set, on the first call; every other X error
// still goes to the handler that was there before. Call it before SDL opens the display, so
// that the handler SDL sets while it runs passes errors on to the filter.
void RetainX11WakeupErrorFilter();
// Puts the previous handler back once every retain has been released.
void ReleaseX11WakeupErrorFilter();

}  // namespace rex::ui
