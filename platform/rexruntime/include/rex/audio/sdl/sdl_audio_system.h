// The audio system the shell's factory creates.
#pragma once

#include <memory>

#include "rex/system/audio_system.h"

namespace rex::runtime {
class FunctionDispatcher;
}

namespace rex::audio::sdl {

// Silent: the guest stand-in plays no sound, so nothing is opened on the host.
class SDLAudioSystem : public system::IAudioSystem {
 public:
  static std::unique_ptr<system::IAudioSystem> Create(runtime::FunctionDispatcher* dispatcher);
  void Shutdown() override {}
};

}  // namespace rex::audio::sdl
