#include "glx_error_catch.h"

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace rex::ui {
namespace {

// Set while a catch lives; Xlib calls the handler on whichever thread reads the error.
std::mutex caught_mutex;
std::atomic<XErrorHandler> previous_handler{nullptr};
// The GLX extension's request code on the display; 0 when it has none.
std::atomic<int> glx_request_code{0};
std::string caught;

int CatchGlxErrors(Display* display, XErrorEvent* error) {
  const int glx = glx_request_code.load();
  if (glx == 0 || error->request_code != glx) return previous_handler.load()(display, error);
  std::array<char, 256> text{};
  XGetErrorText(display, error->error_code, text.data(), static_cast<int>(text.size()));
  std::lock_guard lock(caught_mutex);
  if (caught.empty()) caught = text.data();
  return 0;
}

// Every connection to one server numbers the GLX requests alike, so a connection of our own
// tells the code of those that SDL's connection makes.
int GlxRequestCode() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return 0;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return 0;
  int code = 0;
  int first_event = 0;
  int first_error = 0;
  if (!XQueryExtension(display, "GLX", &code, &first_event, &first_error)) code = 0;
  XCloseDisplay(display);
  return code;
}

}  // namespace

GlxErrorCatch::GlxErrorCatch() {
  glx_request_code = GlxRequestCode();
  {
    std::lock_guard lock(caught_mutex);
    caught.clear();
  }
  previous_handler = XSetErrorHandler(CatchGlxErrors);
}

GlxErrorCatch::~GlxErrorCatch() {
  XErrorHandler current = XSetErrorHandler(previous_handler.load());
  // A handler set on top of the catch since stays in place; it may pass errors on to the catch,
  // which then hands them all to the previous handler.
  if (current != CatchGlxErrors) XSetErrorHandler(current);
  glx_request_code = 0;
}

std::string GlxErrorCatch::first_error() const {
  std::lock_guard lock(caught_mutex);
  return caught;
}

}  // namespace rex::ui
