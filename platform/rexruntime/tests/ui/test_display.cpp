/*
 * Finds out whether an X display is named, pumps a context until a condition holds, and reads
 * single pixels from tightly packed RGBA8 images.
 */
#include "test_display.h"

#include <SDL2/SDL_timer.h>

#include <cstdlib>

namespace rex::ui::testing {

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

bool PumpUntil(SDLWindowedAppContext& context, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is asked before the clock, so one that already holds succeeds without pumping,
  // even with a zero timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    context.PumpEvents();
    SDL_Delay(2);
  }
  return true;
}

Rgba PixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x,
             std::uint32_t y) {
  // At width 1280, pixel (640, 360) starts at byte (360 * 1280 + 640) * 4 = 1845760.
  const std::size_t offset = (std::size_t{y} * width + x) * 4;
  return Rgba{pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]};
}

}  // namespace rex::ui::testing
