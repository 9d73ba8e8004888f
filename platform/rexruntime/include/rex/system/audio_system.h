// The audio system the runtime holds.
#pragma once

namespace rex::system {

class IAudioSystem {
 public:
  virtual ~IAudioSystem() = default;
  // Stops output; called before the runtime goes away.
  virtual void Shutdown() = 0;
};

}  // namespace rex::system
