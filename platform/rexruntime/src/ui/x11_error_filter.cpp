#include "x11_error_filter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>
#include <mutex>

namespace rex::ui {
namespace {

std::mutex filter_mutex;
int filter_retains = 0;
// Read by the handler, which Xlib calls on whichever thread reads the refusal.
std::atomic<XErrorHandler> previous_handler{nullptr};

int FilterWakeupErrors(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  // Xlib hands back its default handler when none was set, so there always is one.
  return previous_handler.load()(display, error);
}

}  // namespace

void RetainX11WakeupErrorFilter() {
  std::lock_guard lock(filter_mutex);
  if (filter_retains++ > 0) return;
  previous_handler = XSetErrorHandler(FilterWakeupErrors);
}

void ReleaseX11WakeupErrorFilter() {
  std::lock_guard lock(filter_mutex);
  if (filter_retains == 0 || --filter_retains > 0) return;
  XErrorHandler current = XSetErrorHandler(previous_handler.load());
  // A handler set on top of the filter since stays in place: it may pass errors on to the
  // filter, which keeps its previous handler for that.
  if (current != FilterWakeupErrors) XSetErrorHandler(current);
}

}  // namespace rex::ui
