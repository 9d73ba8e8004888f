// The app context on SDL2: the message loop waits on SDL's event queue.
#pragma once

#include <cstdint>

#include "rex/ui/windowed_app_context.h"

namespace rex::ui {

class SDLWindowedAppContext final : public WindowedAppContext {
 public:
  SDLWindowedAppContext();
  ~SDLWindowedAppContext() override;

  // Starts SDL's video, events and game controllers; false (logged) when SDL cannot start.
  bool Initialize();
  // Dispatches events and queued functions until QuitFromUIThread; returns its exit code.
  int RunMainMessageLoop();
  // Handles what is waiting without blocking (used by nested loops and tests).
  void PumpEvents();

 protected:
  void NotifyUILoopOfPendingFunctions() override;
  void PlatformQuitFromUIThread() override;

 private:
  void DispatchEvents(bool wait);

  bool sdl_initialized_ = false;
  std::uint32_t wake_event_type_ = 0;
};

}  // namespace rex::ui
