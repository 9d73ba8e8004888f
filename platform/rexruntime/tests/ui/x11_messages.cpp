// Kept apart from the tests: Xlib's macros clash with GoogleTest's names, so its header comes
// after the tests' own, where the formatter would not leave it.
// clang-format off
#include "test_display.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
// clang-format on

#include <chrono>
#include <string>
#include <thread>

namespace rex::ui::testing {

namespace {

// Windows of other tests and programs on the same display can go between the walk of the root's
// children and the questions about one of them. Xlib's default handler ends the process on the
// BadWindow that follows; for this connection such an error only means "not that window".
::Display* watched_display = nullptr;
XErrorHandler previous_error_handler = nullptr;

int IgnoreVanishedWindows(::Display* display, XErrorEvent* error) {
  if (display == watched_display && error->error_code == BadWindow) return 0;
  return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

void SendDeleteWindowMessage(::Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The shown child of the root window named `title`; 0 when there is none.
::Window ShownWindowNamed(::Display* display, const std::string& title) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool SendDeleteWindowMessage(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return false;
  if (info.subsystem != SDL_SYSWM_X11) {
    SDL_SetError("the window is no X11 window (SDL window system %d)", info.subsystem);
    return false;
  }
  SendDeleteWindowMessage(info.info.x11.display, info.info.x11.window);
  return true;
}

X11Connection::X11Connection() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  watched_display = static_cast<::Display*>(display_);
  previous_error_handler = XSetErrorHandler(IgnoreVanishedWindows);
}

X11Connection::~X11Connection() {
  if (display_ == nullptr) return;
  XSync(static_cast<::Display*>(display_), False);
  XSetErrorHandler(previous_error_handler);
  watched_display = nullptr;
  XCloseDisplay(static_cast<::Display*>(display_));
}

bool X11Connection::ShownWindowWidth(const std::string& title, int& width, int& screen_width,
                                     std::chrono::milliseconds timeout) {
  auto* display = static_cast<::Display*>(display_);
  if (display == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ::Window window = 0;
  while ((window = ShownWindowNamed(display, title)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XWindowAttributes attributes{};
  if (window == 0 || XGetWindowAttributes(display, window, &attributes) == 0) return false;
  width = attributes.width;
  screen_width = DisplayWidth(display, DefaultScreen(display));
  return true;
}

bool X11Connection::CloseWindowNamed(const std::string& title) {
  auto* display = static_cast<::Display*>(display_);
  const ::Window window = display != nullptr ? ShownWindowNamed(display, title) : 0;
  if (window != 0) SendDeleteWindowMessage(display, window);
  return window != 0;
}

}  // namespace rex::ui::testing
