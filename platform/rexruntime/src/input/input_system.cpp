/*
 * Builds one guest-format pad per user from an SDL controller or, for user 0 without one, from
 * keyboard and mouse. Window events collect held keys, held mouse buttons and mouse travel in
 * State, and GetState turns them into a pad when it is called. It then applies the active
 * callback, the injected buttons and the state filter, in that order. The State mutex guards the
 * data shared by events and reads, but is released while the callback and the filter run.
 */
#include "rex/input/input_system.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <set>

#include "rex/input/input.h"
#include "rex/input/mnk.h"
#include "rex/ui/window.h"

namespace rex::input {
namespace {

constexpr std::int16_t kStickMax = 32767;
// Stick deflection per pixel of mouse movement between two state reads.
constexpr float kMouseStickScale = 120.0f;

// Clamping comes before the cast because converting an out-of-range float to an integer is
// undefined. The lower limit is -32767, so both directions reach equally far.
std::int16_t ClampStick(float value) {
  return static_cast<std::int16_t>(std::clamp(value, -32767.0f, 32767.0f));
}

// Negative values count as released. 32767 gives 255 and 16384 gives 127, since the division
// rounds down.
std::uint8_t TriggerFromAxis(Sint16 axis) {
  return static_cast<std::uint8_t>(std::max<int>(axis, 0) * 255 / 32767);
}

std::int16_t InvertAxis(Sint16 axis) {
  // SDL's Y axes grow downwards; XInput's grow upwards.
  return static_cast<std::int16_t>(axis == -32768 ? 32767 : -axis);
}

}  // namespace

// The window holds a plain pointer to this object as its listener, so it must be detached through
// AttachWindow before it is destroyed.
struct InputSystem::State : public ui::WindowInputListener {
  bool keyboard_mouse = false;
  std::mutex mutex;
  ui::Window* window = nullptr;
  std::function<bool()> is_active;
  std::set<std::int32_t> keys_down;
  std::set<std::int32_t> mouse_buttons_down;
  // Mouse travel in pixels since the last keyboard pad was built.
  float stick_dx = 0.0f;
  float stick_dy = 0.0f;
  std::array<SDL_GameController*, kUserCount> controllers{};
  // Goes up when a user's gamepad differs from the entry in last_states, which lets a reader skip
  // unchanged states.
  std::array<std::uint32_t, kUserCount> packet_numbers{};
  std::array<X_INPUT_GAMEPAD, kUserCount> last_states{};

  void OnKeyDown(ui::KeyEvent& e) override {
    std::lock_guard lock(mutex);
    // A set, so repeated key-down events for a held key add nothing and one key-up clears it.
    keys_down.insert(e.key_code);
  }
  void OnKeyUp(ui::KeyEvent& e) override {
    std::lock_guard lock(mutex);
    keys_down.erase(e.key_code);
  }
  void OnMouseDown(ui::MouseEvent& e) override {
    std::lock_guard lock(mutex);
    mouse_buttons_down.insert(e.button);
  }
  void OnMouseUp(ui::MouseEvent& e) override {
    std::lock_guard lock(mutex);
    mouse_buttons_down.erase(e.button);
  }
  void OnMouseMove(ui::MouseEvent& e) override {
    // While the hook is active the movement goes to it alone; adding it to the stick as well would
    // turn the view twice.
    if (mnk::IsMouseCameraHookActive()) {
      mnk::AddMouseDelta(static_cast<float>(e.dx), static_cast<float>(e.dy));
      return;
    }
    std::lock_guard lock(mutex);
    stick_dx += static_cast<float>(e.dx);
    stick_dy += static_cast<float>(e.dy);
  }

  bool Key(std::int32_t code) const { return keys_down.count(code) != 0; }

  // The pad that keyboard and mouse make (mutex held).
  GamepadValues KeyboardPad() {
    GamepadValues pad;
    struct KeyButton {
      SDL_Keycode key;
      std::uint16_t button;
    };
    static constexpr KeyButton kKeyButtons[] = {
        {SDLK_UP, kButtonDpadUp},
        {SDLK_DOWN, kButtonDpadDown},
        {SDLK_LEFT, kButtonDpadLeft},
        {SDLK_RIGHT, kButtonDpadRight},
        {SDLK_RETURN, kButtonStart},
        {SDLK_TAB, kButtonBack},
        {SDLK_SPACE, kButtonA},
        {SDLK_BACKSPACE, kButtonB},
        {SDLK_f, kButtonX},
        {SDLK_r, kButtonY},
        {SDLK_q, kButtonLeftShoulder},
        {SDLK_e, kButtonRightShoulder},
    };
    for (const KeyButton& entry : kKeyButtons) {
      if (Key(entry.key)) pad.buttons |= entry.button;
    }
    // W forward (positive Y), S back, A left, D right.
    pad.thumb_ly =
        static_cast<std::int16_t>((Key(SDLK_w) ? kStickMax : 0) - (Key(SDLK_s) ? kStickMax : 0));
    // Opposite keys held together cancel out to 0.
    pad.thumb_lx =
        static_cast<std::int16_t>((Key(SDLK_d) ? kStickMax : 0) - (Key(SDLK_a) ? kStickMax : 0));
    // 10 pixels give 1200, and from 274 pixels on the stick is at its limit. The Y line below
    // flips the sign so that a negative dy pushes the stick up.
    pad.thumb_rx = ClampStick(stick_dx * kMouseStickScale);
    pad.thumb_ry = ClampStick(-stick_dy * kMouseStickScale);
    // Reading uses up the travel: a second read without new movement finds the right stick
    // centred.
    stick_dx = stick_dy = 0.0f;
    if (mouse_buttons_down.count(SDL_BUTTON_LEFT)) pad.right_trigger = 255;
    if (mouse_buttons_down.count(SDL_BUTTON_RIGHT)) pad.left_trigger = 255;
    return pad;
  }

  // The controller of the user, opened on first need (mutex held); null when none.
  SDL_GameController* Controller(std::uint32_t user_index) {
    SDL_GameController*& controller = controllers[user_index];
    // A controller that was unplugged is closed first, and the search below then looks for another
    // one for this user.
    if (controller && SDL_GameControllerGetAttached(controller)) return controller;
    if (controller) {
      SDL_GameControllerClose(controller);
      controller = nullptr;
    }
    // Until the SDL controller subsystem is running, the user simply counts as having no
    // controller.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return nullptr;
    // The n-th connected controller serves user n.
    std::uint32_t seen = 0;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      // Joysticks without a controller mapping do not use up a user number. With a plain joystick
      // at 0 and controllers at 1 and 2, user 1 gets device 2.
      if (!SDL_IsGameController(i)) continue;
      if (seen++ == user_index) {
        controller = SDL_GameControllerOpen(i);
        return controller;
      }
    }
    return nullptr;
  }
};

InputSystem::InputSystem(bool keyboard_mouse) : state_(std::make_unique<State>()) {
  state_->keyboard_mouse = keyboard_mouse;
}

InputSystem::~InputSystem() {
  // Detaching comes first so that the window does not call a listener that is being destroyed.
  AttachWindow(nullptr);
  for (SDL_GameController* controller : state_->controllers) {
    if (controller) SDL_GameControllerClose(controller);
  }
}

void InputSystem::AttachWindow(ui::Window* window) {
  std::lock_guard lock(state_->mutex);
  // The window may already be gone when the runtime outlives it.
  if (state_->window && ui::IsLiveWindow(state_->window)) {
    state_->window->RemoveInputListener(state_.get());
  }
  state_->window = window;
  // The release of a key held now would go to the old window, so keeping it here would leave it
  // stuck down.
  state_->keys_down.clear();
  state_->mouse_buttons_down.clear();
  if (window) window->AddInputListener(state_.get(), 0);
}

void InputSystem::SetActiveCallback(std::function<bool()> is_active) {
  std::lock_guard lock(state_->mutex);
  state_->is_active = std::move(is_active);
}

std::uint32_t InputSystem::GetState(std::uint32_t user_index, X_INPUT_STATE& out_state) {
  if (user_index >= kUserCount) return system::kInputDeviceNotConnected;
  GamepadValues pad;
  bool connected = false;
  bool from_keyboard = false;
  std::function<bool()> is_active;
  {
    std::lock_guard lock(state_->mutex);
    // A controller takes precedence: with one attached, user 0 gets nothing from the keyboard and
    // mouse.
    if (SDL_GameController* controller = state_->Controller(user_index)) {
      connected = true;
      static constexpr std::pair<SDL_GameControllerButton, std::uint16_t> kButtons[] = {
          {SDL_CONTROLLER_BUTTON_DPAD_UP, kButtonDpadUp},
          {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kButtonDpadDown},
          {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kButtonDpadLeft},
          {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kButtonDpadRight},
          {SDL_CONTROLLER_BUTTON_START, kButtonStart},
          {SDL_CONTROLLER_BUTTON_BACK, kButtonBack},
          {SDL_CONTROLLER_BUTTON_LEFTSTICK, kButtonLeftThumb},
          {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kButtonRightThumb},
          {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kButtonLeftShoulder},
          {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kButtonRightShoulder},
          {SDL_CONTROLLER_BUTTON_GUIDE, kButtonGuide},
          {SDL_CONTROLLER_BUTTON_A, kButtonA},
          {SDL_CONTROLLER_BUTTON_B, kButtonB},
          {SDL_CONTROLLER_BUTTON_X, kButtonX},
          {SDL_CONTROLLER_BUTTON_Y, kButtonY},
      };
      for (const auto& [button, bit] : kButtons) {
        if (SDL_GameControllerGetButton(controller, button)) pad.buttons |= bit;
      }
      pad.left_trigger =
          TriggerFromAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
      pad.right_trigger =
          TriggerFromAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
      pad.thumb_lx = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
      pad.thumb_ly = InvertAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
      pad.thumb_rx = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
      pad.thumb_ry = InvertAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    } else if (user_index == 0 && state_->keyboard_mouse && state_->window) {
      connected = true;
      from_keyboard = true;
      // This consumes the mouse travel even if the pad is cleared below, so movement made while
      // inactive does not show up later as a jump.
      pad = state_->KeyboardPad();
    }
    // Copied under the lock so that it can be called after the lock is released, even if
    // SetActiveCallback replaces it meanwhile.
    is_active = state_->is_active;
  }
  // Asked without the lock: it reads the overlays' state on the caller's thread.
  if (connected && is_active && !is_active()) pad = GamepadValues{};
  // Comes after the inactive check, so injected buttons get through regardless. They also make a
  // user without a device count as connected while they last.
  if (std::uint16_t injected = TakeInjectedButtons(user_index)) {
    pad.buttons |= injected;
    connected = true;
  }
  if (!connected) return system::kInputDeviceNotConnected;
  // From here on the values are in guest byte order, and that is what the filter receives.
  X_INPUT_GAMEPAD gamepad = ToGuestGamepad(pad);
  ApplyStateFilter(user_index, from_keyboard, gamepad);
  std::lock_guard lock(state_->mutex);
  // Compared after the filter, so a change that the filter hides does not raise the packet number.
  if (std::memcmp(&gamepad, &state_->last_states[user_index], sizeof(gamepad)) != 0) {
    state_->last_states[user_index] = gamepad;
    ++state_->packet_numbers[user_index];
  }
  out_state.packet_number = __builtin_bswap32(state_->packet_numbers[user_index]);
  out_state.gamepad = gamepad;
  return system::kInputSuccess;
}

std::unique_ptr<system::IInputSystem> CreateDefaultInputSystem(bool keyboard_mouse) {
  return std::make_unique<InputSystem>(keyboard_mouse);
}

}  // namespace rex::input
