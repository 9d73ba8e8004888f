// Helpers of the UI tests: the X display they need and a loop that runs until a condition.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "rex/ui/sdl_windowed_app_context.h"

struct SDL_Window;

namespace rex::ui::testing {

bool HaveDisplay();

// Skips the test when there is no X display (DISPLAY unset or empty).
#define REX_REQUIRE_DISPLAY() \
  if (!::rex::ui::testing::HaveDisplay()) GTEST_SKIP() << "no X display (DISPLAY unset)"

// How long a test waits for the display to pass on an event: it is shared by every test running
// at once, and a loaded machine has stalled it for seconds.
inline constexpr std::chrono::seconds kDisplayTimeout{30};

// Runs the context's events, queued functions and paints until done() or the time is up.
bool PumpUntil(SDLWindowedAppContext& context, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = kDisplayTimeout);

struct Rgba {
  std::uint8_t r, g, b, a;
};
// The pixel at (x, y) of an RGBA8 image whose rows run top first.
Rgba PixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x,
             std::uint32_t y);

// Sends the X window the message a window manager sends for its close button; false, with
// SDL_GetError saying why, when the window has no X11 window.
bool SendDeleteWindowMessage(SDL_Window* window);

// Sends the X window a message of the test's own through the display and runs the context until
// it has come: every event the display sent the window before it has then been handled too.
// False when it did not come within `timeout`.
bool PumpPastSentEvents(SDLWindowedAppContext& context, SDL_Window* window,
                        std::chrono::milliseconds timeout = kDisplayTimeout);

// Counts the X errors that reach a handler of the test's own, installed for its lifetime under
// whatever the code under test installs.
class RecordedX11Errors {
 public:
  RecordedX11Errors();
  ~RecordedX11Errors();
  RecordedX11Errors(const RecordedX11Errors&) = delete;
  RecordedX11Errors& operator=(const RecordedX11Errors&) = delete;

  // Refused client messages (X_SendEvent) and refusals of any other request, since construction.
  int refused_send_events() const;
  int refused_other_requests() const;

 private:
  void* previous_;
  int send_events_before_;
  int others_before_;
};

// Sends a client message to, or maps, a window that is gone, on a connection of the test's own,
// and returns once the server's refusal (BadWindow) has been handled; false when the display
// cannot be opened.
bool SendEventToAClosedWindow();
bool MapAClosedWindow();

}  // namespace rex::ui::testing
