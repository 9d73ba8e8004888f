#include "display_presence.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <strings.h>

#include <cstdlib>
#include <string_view>

namespace rex::ui {
namespace {

// The drivers SDL draws with when nothing on a screen shows it.
constexpr const char* kUnseenDrivers[] = {"offscreen", "dummy"};

// The display that DISPLAY names; empty when it is not set.
std::string DisplayName() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

// Whether the comma-separated list of driver names holds `driver` (SDL compares them without
// case).
bool ListHolds(std::string_view list, std::string_view driver) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name.size() == driver.size() && strncasecmp(name.data(), driver.data(), name.size()) == 0) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool IsUnseenVideoDriverNotAskedFor() {
  const char* current = SDL_GetCurrentVideoDriver();
  if (current == nullptr) return false;
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  for (const char* unseen : kUnseenDrivers) {
    if (strcasecmp(current, unseen) == 0) return asked == nullptr || !ListHolds(asked, current);
  }
  return false;
}

std::string UnreachableDisplayReason() {
  const std::string display = DisplayName();
  if (display.empty()) return "no display (DISPLAY is not set)";
  return "the display " + display + " cannot be reached";
}

bool CanReachDisplay() {
  const std::string display = DisplayName();
  if (display.empty()) return false;
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XCloseDisplay(connection);
  return true;
}

}  // namespace rex::ui
