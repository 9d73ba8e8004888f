// Helpers of the UI tests: the X display they need and a loop that runs until a condition.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rex/ui/sdl_windowed_app_context.h"

struct SDL_Window;

namespace rex::ui::testing {

bool HaveDisplay();

// Skips the test when there is no X display (DISPLAY unset or empty).
#define REX_REQUIRE_DISPLAY() \
  if (!::rex::ui::testing::HaveDisplay()) GTEST_SKIP() << "no X display (DISPLAY unset)"

// Runs the context's events, queued functions and paints until done() or the time is up.
bool PumpUntil(SDLWindowedAppContext& context, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

struct Rgba {
  std::uint8_t r, g, b, a;
};
// The pixel at (x, y) of an RGBA8 image whose rows run top first.
Rgba PixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x,
             std::uint32_t y);

// Sends the X window the message a window manager sends for its close button; false, with
// SDL_GetError saying why, when the window has no X11 window.
bool SendDeleteWindowMessage(SDL_Window* window);

// A connection to the X display of the test's own, for windows that other code shows. Open it
// before they are shown: libX11 holds a process-wide lock while it opens a display, and a
// message box that forks at that moment leaves its child stuck on the lock.
class X11Connection {
 public:
  X11Connection();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // Whether the display could be opened.
  bool connected() const { return display_ != nullptr; }
  // The width of the shown top-level window named `title` and of the screen, in pixels, once
  // the window is shown, waiting up to `timeout`; false when none is shown by then.
  bool ShownWindowWidth(const std::string& title, int& width, int& screen_width,
                        std::chrono::milliseconds timeout);
  // Sends that window the close button's message; false when there is none.
  bool CloseWindowNamed(const std::string& title);

 private:
  void* display_;
};

}  // namespace rex::ui::testing
