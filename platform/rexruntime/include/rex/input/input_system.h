// The runtime's input system: SDL game controllers, keyboard and mouse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "rex/system/input_system.h"

namespace rex::input {

class InputSystem : public system::IInputSystem {
 public:
  // keyboard_mouse: the keyboard and mouse drive user 0 while no controller is connected for it.
  explicit InputSystem(bool keyboard_mouse);
  ~InputSystem() override;
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  void AttachWindow(ui::Window* window) override;
  void SetActiveCallback(std::function<bool()> is_active) override;
  std::uint32_t GetState(std::uint32_t user_index, X_INPUT_STATE& out_state) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::unique_ptr<system::IInputSystem> CreateDefaultInputSystem(bool keyboard_mouse);

}  // namespace rex::input
