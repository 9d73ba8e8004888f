// Kept apart from the tests: Xlib's macros clash with GoogleTest's names, so its header comes
// after the tests' own, where the formatter would not leave it.
// clang-format off
#include "test_display.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
// clang-format on

#include <atomic>

namespace rex::ui::testing {

namespace {

// The window's X11 display and window; false, with SDL_GetError saying why, when it has none.
bool X11WindowOf(SDL_Window* window, ::Display** display, ::Window* x11_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return false;
  if (info.subsystem != SDL_SYSWM_X11) {
    SDL_SetError("the window is no X11 window (SDL window system %d)", info.subsystem);
    return false;
  }
  *display = info.info.x11.display;
  *x11_window = info.info.x11.window;
  return true;
}

// A client message through the display to the window on SDL's own connection, so that it comes
// after everything sent to the window before.
void SendClientMessage(::Display* display, ::Window window, Atom type, long data0) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = data0;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The barrier's client message has a predefined atom as its type, which costs no round trip and
// means nothing to SDL, and a number of its own.
constexpr Atom kBarrierType = XA_CARDINAL;

struct BarrierWatch {
  ::Window window;
  long number;
  bool seen;
};

int WatchForBarrier(void* data, SDL_Event* event) {
  auto* watch = static_cast<BarrierWatch*>(data);
  if (event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_X11) return 0;
  const XEvent& x11 = event->syswm.msg->msg.x11.event;
  if (x11.type == ClientMessage && x11.xclient.window == watch->window &&
      x11.xclient.message_type == kBarrierType && x11.xclient.data.l[0] == watch->number) {
    watch->seen = true;
  }
  return 0;
}

std::atomic<int> send_event_refusals = 0;
std::atomic<int> other_refusals = 0;

int RecordRefusal(::Display*, XErrorEvent* error) {
  ++(error->request_code == X_SendEvent ? send_event_refusals : other_refusals);
  return 0;
}

// A window made and destroyed on a connection of the test's own, so that its id names no window.
::Window ClosedWindow(::Display* display) {
  ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, window);
  XSync(display, False);
  return window;
}

// Runs `request` on a window that is gone, on a connection of the test's own, and waits until the
// server's refusal has been handled.
template <typename Request>
bool RequestOnAClosedWindow(Request request) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  request(display, ClosedWindow(display));
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace

RecordedX11Errors::RecordedX11Errors()
    : previous_(reinterpret_cast<void*>(XSetErrorHandler(RecordRefusal))),
      send_events_before_(send_event_refusals),
      others_before_(other_refusals) {}

RecordedX11Errors::~RecordedX11Errors() {
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
}

int RecordedX11Errors::refused_send_events() const {
  return send_event_refusals - send_events_before_;
}

int RecordedX11Errors::refused_other_requests() const { return other_refusals - others_before_; }

bool SendEventToAClosedWindow() {
  return RequestOnAClosedWindow([](::Display* display, ::Window window) {
    SendClientMessage(display, window, kBarrierType, 0);
  });
}

bool MapAClosedWindow() {
  return RequestOnAClosedWindow(
      [](::Display* display, ::Window window) { XMapWindow(display, window); });
}

bool SendDeleteWindowMessage(SDL_Window* window) {
  ::Display* display = nullptr;
  ::Window x11_window = 0;
  if (!X11WindowOf(window, &display, &x11_window)) return false;
  SendClientMessage(display, x11_window, XInternAtom(display, "WM_PROTOCOLS", False),
                    static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)));
  return true;
}

bool PumpPastSentEvents(SDLWindowedAppContext& context, SDL_Window* window,
                        std::chrono::milliseconds timeout) {
  static long barriers = 0;
  BarrierWatch watch{0, ++barriers, false};
  ::Display* display = nullptr;
  if (!X11WindowOf(window, &display, &watch.window)) return false;
  // SDL hands on every X event it reads as a window-manager event while those are enabled; the
  // watch sees them as they are queued, in the order the display sent them.
  const Uint8 previous = SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_AddEventWatch(WatchForBarrier, &watch);
  SendClientMessage(display, watch.window, kBarrierType, watch.number);
  // A pump that queued the barrier also handled everything queued before it.
  const bool arrived = PumpUntil(
      context, [&] { return watch.seen; }, timeout);
  SDL_DelEventWatch(WatchForBarrier, &watch);
  SDL_EventState(SDL_SYSWMEVENT, previous);
  return arrived;
}

}  // namespace rex::ui::testing
