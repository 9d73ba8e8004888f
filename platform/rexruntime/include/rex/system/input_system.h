// The input system the runtime holds and asks for the guest's pad states.
#pragma once

#include <cstdint>
#include <functional>

namespace rex::ui {
class Window;
}

namespace rex::input {
struct X_INPUT_STATE;
}

namespace rex::system {

// Results of GetState, as the guest's XInput calls return them.
inline constexpr std::uint32_t kInputSuccess = 0;
inline constexpr std::uint32_t kInputDeviceNotConnected = 0x48F;

class IInputSystem {
 public:
  virtual ~IInputSystem() = default;
  // Takes keyboard and mouse from the window; null detaches.
  virtual void AttachWindow(ui::Window* window) = 0;
  // Asked before every state: false hands the guest a neutral pad (an overlay has the input).
  virtual void SetActiveCallback(std::function<bool()> is_active) = 0;
  // The pad state of user 0 to 3 in guest byte order, after the state filter.
  virtual std::uint32_t GetState(std::uint32_t user_index, input::X_INPUT_STATE& out_state) = 0;
};

}  // namespace rex::system
