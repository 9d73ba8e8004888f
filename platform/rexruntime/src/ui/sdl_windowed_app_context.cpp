/*
 * Connects SDL's event queue to the windows and to the functions queued for the UI thread. After
 * Initialize, each pass of the loop waits briefly for an event, hands all queued events to the
 * windows they name, runs the queued functions and then paints the windows that asked for it.
 * Other threads reach the loop by queueing a function, which pushes a wake event so that the wait
 * ends early. The quit flag is checked between these steps.
 */
#include "rex/ui/sdl_windowed_app_context.h"

#include <SDL2/SDL.h>

#include "core_log.h"
#include "rex/ui/window.h"
#include "x11_error_filter.h"

namespace rex::ui {
namespace {

constexpr Uint32 kSdlSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
// The loop wakes at least this often so overlays that animate keep painting.
constexpr int kLoopTimeoutMs = 16;

// SDL keeps the window id in a different union member for each event type. Zero is no valid SDL
// window id, so it marks events that belong to no window, the wake event among them.
std::uint32_t WindowIdOfEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_TEXTEDITING:
      return event.edit.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    default:
      return 0;
  }
}

}  // namespace

SDLWindowedAppContext::SDLWindowedAppContext() = default;

SDLWindowedAppContext::~SDLWindowedAppContext() {
  if (!sdl_initialized_) return;
  SDL_QuitSubSystem(kSdlSubsystems);
  // After SDL has closed its connections: closing reads the refusals still on their way.
  ReleaseX11WakeupErrorFilter();
}

bool SDLWindowedAppContext::Initialize() {
  if (sdl_initialized_) return true;
  // Closing is the window listeners' decision, and signals keep their default meaning.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  RetainX11WakeupErrorFilter();
  if (SDL_InitSubSystem(kSdlSubsystems) != 0) {
    log::Error("SDL initialisation failed: {}", SDL_GetError());
    ReleaseX11WakeupErrorFilter();
    return false;
  }
  sdl_initialized_ = true;
  wake_event_type_ = SDL_RegisterEvents(1);
  // SDL_RegisterEvents reports failure as the largest Uint32. The undo keeps the destructor's
  // order, SDL first and the filter second, and clears the flag so that the destructor does not
  // repeat it.
  if (wake_event_type_ == static_cast<std::uint32_t>(-1)) {
    log::Error("SDL initialisation failed: no user event type left");
    SDL_QuitSubSystem(kSdlSubsystems);
    ReleaseX11WakeupErrorFilter();
    sdl_initialized_ = false;
    return false;
  }
  return true;
}

int SDLWindowedAppContext::RunMainMessageLoop() {
  while (!HasQuitFromUIThread()) {
    DispatchEvents(true);
  }
  return quit_code();
}

void SDLWindowedAppContext::PumpEvents() { DispatchEvents(false); }

void SDLWindowedAppContext::DispatchEvents(bool wait) {
  SDL_Event event;
  // Only the first fetch may wait; the loop below drains the rest by polling, so a burst of events
  // is handled before one paint.
  bool have_event =
      wait ? SDL_WaitEventTimeout(&event, kLoopTimeoutMs) != 0 : SDL_PollEvent(&event) != 0;
  while (have_event) {
    if (std::uint32_t id = WindowIdOfEvent(event)) {
      if (Window* window = FindWindowBySdlId(id)) window->HandleEvent(event);
    }
    // A handler may have quit: the remaining events, the queued functions and the painting are
    // then skipped.
    if (HasQuitFromUIThread()) return;
    have_event = SDL_PollEvent(&event) != 0;
  }
  ExecutePendingFunctionsFromUIThread(false);
  if (HasQuitFromUIThread()) return;
  for (Window* window : OpenWindows()) window->PaintIfRequested();
}

void SDLWindowedAppContext::NotifyUILoopOfPendingFunctions() {
  // Before initialisation no loop is waiting in SDL. The function is already queued by then and
  // runs in a later pass.
  if (!sdl_initialized_) return;
  SDL_Event event{};
  event.type = wake_event_type_;
  SDL_PushEvent(&event);
}

// Nothing to do: RunMainMessageLoop tests the quit flag itself before each pass.
void SDLWindowedAppContext::PlatformQuitFromUIThread() {}

}  // namespace rex::ui
