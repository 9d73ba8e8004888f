/*
 * Asks an InputSystem for the pad state a game would get and checks what each source puts into it:
 * injected buttons, a window's keyboard and mouse, and a virtual SDL controller. A successful
 * GetState has sent the big-endian record through the state filter, and the tests decode it with
 * FromGuestGamepad before comparing. The filter, the injected buttons and the mouse camera values
 * are set through free functions and outlast any one InputSystem, so the base fixture clears them
 * after each test. Keyboard and mouse events go straight to the window, which has to be attached
 * to the system before they count.
 */
#include "rex/input/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "rex/input/input_system.h"
#include "rex/input/mnk.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"
#include "test_display.h"

namespace rex::input {
namespace {

class InputTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The filters capture locals of the test by reference, so none may stay installed once the
    // test body has ended.
    SetStateFilter({});
    // A mask and count of zero end whatever is still injected for each of the four users.
    for (std::uint32_t user = 0; user < 4; ++user) InjectButtons(user, 0, 0);
    mnk::SetMouseCameraHookActive(false);
    float dx, dy;
    // Taking the delta is what clears it; the values themselves are thrown away.
    mnk::TakeMouseCameraDelta(dx, dy);
  }
};

TEST_F(InputTest, GamepadRecordIsBigEndian) {
  // The two button bytes are equal here, so the order shows in the sticks: -2 must be stored as FF
  // FE and 0x1234 as 12 34.
  GamepadValues values{kButtonA | kButtonStart, 31, 200, -2, 0x1234, -32768, 32767};
  X_INPUT_GAMEPAD guest = ToGuestGamepad(values);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&guest);
  EXPECT_EQ(bytes[0], 0x10);
  EXPECT_EQ(bytes[1], 0x10);
  EXPECT_EQ(bytes[2], 31);
  EXPECT_EQ(bytes[3], 200);
  EXPECT_EQ(bytes[4], 0xFF);
  EXPECT_EQ(bytes[5], 0xFE);
  EXPECT_EQ(bytes[6], 0x12);
  EXPECT_EQ(bytes[7], 0x34);
  GamepadValues back = FromGuestGamepad(guest);
  EXPECT_EQ(back.buttons, values.buttons);
  EXPECT_EQ(back.thumb_lx, -2);
  // Both ends of the 16-bit range must survive the way there and back.
  EXPECT_EQ(back.thumb_rx, -32768);
  EXPECT_EQ(back.thumb_ry, 32767);
}

TEST_F(InputTest, NoPadNoKeyboardIsNotConnected) {
  InputSystem system(false);
  X_INPUT_STATE state{};
  EXPECT_EQ(system.GetState(0, state), system::kInputDeviceNotConnected);
  // Users run from 0 to 3; a number past the end gets the same answer as an empty slot.
  EXPECT_EQ(system.GetState(4, state), system::kInputDeviceNotConnected);
}

TEST_F(InputTest, InjectedButtonsLastForTheirCountAndReachTheFilter) {
  InputSystem system(false);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> filtered;
  SetStateFilter([&](std::uint32_t user, bool from_keyboard, X_INPUT_GAMEPAD& pad) {
    EXPECT_FALSE(from_keyboard);
    filtered.emplace_back(user, FromGuestGamepad(pad).buttons);
  });
  // The count is in reads, not in time: each successful GetState for this user uses up one.
  InjectButtons(0, kButtonStart, 2);
  X_INPUT_STATE state{};
  ASSERT_EQ(system.GetState(0, state), system::kInputSuccess);
  EXPECT_EQ(FromGuestGamepad(state.gamepad).buttons, kButtonStart);
  ASSERT_EQ(system.GetState(0, state), system::kInputSuccess);
  EXPECT_EQ(FromGuestGamepad(state.gamepad).buttons, kButtonStart);
  EXPECT_EQ(system.GetState(0, state), system::kInputDeviceNotConnected) << "count used up";

  InjectButtons(0, kButtonStart, 5);
  InjectButtons(0, 0, 0);
  EXPECT_EQ(system.GetState(0, state), system::kInputDeviceNotConnected) << "(0, 0, 0) ends it";
  InjectButtons(1, kButtonA, 1);
  // Asking for user 0 must not use up the single read waiting for user 1.
  EXPECT_EQ(system.GetState(0, state), system::kInputDeviceNotConnected) << "other users alone";
  EXPECT_EQ(system.GetState(1, state), system::kInputSuccess);
  using Seen = std::vector<std::pair<std::uint32_t, std::uint16_t>>;
  // Of the six GetState calls only the three that succeeded reached the filter; a user who is not
  // connected is not shown to it.
  EXPECT_EQ(filtered, (Seen{{0, kButtonStart}, {0, kButtonStart}, {1, kButtonA}}));
}

TEST_F(InputTest, FilterEditsTheStateTheGameGets) {
  InputSystem system(false);
  SetStateFilter([](std::uint32_t, bool, X_INPUT_GAMEPAD& pad) {
    // The filter gets the guest's big-endian record, so it decodes, edits and encodes again. Here
    // A is traded for a full left trigger: A and B go in, B with a trigger of 255 comes out.
    GamepadValues values = FromGuestGamepad(pad);
    if (values.buttons & kButtonA) {
      values.buttons &= ~kButtonA;
      values.left_trigger = 255;
    }
    pad = ToGuestGamepad(values);
  });
  InjectButtons(0, kButtonA | kButtonB, 1);
  X_INPUT_STATE state{};
  ASSERT_EQ(system.GetState(0, state), system::kInputSuccess);
  GamepadValues values = FromGuestGamepad(state.gamepad);
  EXPECT_EQ(values.buttons, kButtonB);
  EXPECT_EQ(values.left_trigger, 255);
}

TEST_F(InputTest, MouseCameraDeltaIsTakenAndCleared) {
  EXPECT_FALSE(mnk::IsMouseCameraHookActive());
  mnk::SetMouseCameraHookActive(true);
  EXPECT_TRUE(mnk::IsMouseCameraHookActive());
  mnk::AddMouseDelta(3, -4);
  mnk::AddMouseDelta(2, 1);
  float dx = 0, dy = 0;
  mnk::TakeMouseCameraDelta(dx, dy);
  // Movements add up until they are taken: 3 + 2 = 5 and -4 + 1 = -3.
  EXPECT_EQ(dx, 5);
  EXPECT_EQ(dy, -3);
  mnk::TakeMouseCameraDelta(dx, dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  // The counter is never reset here, so only its growth is compared.
  auto before = mnk::MouseAimFrameCount();
  mnk::NoteMouseAimFrame();
  EXPECT_EQ(mnk::MouseAimFrameCount(), before + 1);
}

class KeyboardInputTest : public InputTest {
 protected:
  void SetUp() override {
    REX_REQUIRE_DISPLAY();
    ASSERT_TRUE(context_.Initialize());
    window_ = ui::Window::Create(context_, "input", 320, 200);
    ASSERT_TRUE(window_->Open());
  }
  // Hands the event to the window directly instead of queueing it with SDL, so the key counts by
  // the next GetState without an event loop. Only the key code is filled in, not the scancode.
  void Key(SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = window_->sdl_window_id();
    event.key.keysym.sym = key;
    window_->HandleEvent(event);
  }
  // Only the relative movement is set; the pointer's position stays zero.
  void MouseMove(int dx, int dy) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window_->sdl_window_id();
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    window_->HandleEvent(event);
  }
  // Declared before the window so that it is destroyed after it.
  ui::SDLWindowedAppContext context_;
  std::unique_ptr<ui::Window> window_;
};

TEST_F(KeyboardInputTest, KeyboardDrivesUserZeroWithWForward) {
  auto system = CreateDefaultInputSystem(true);
  X_INPUT_STATE state{};
  EXPECT_EQ(system->GetState(0, state), system::kInputDeviceNotConnected) << "no window yet";
  system->AttachWindow(window_.get());
  bool saw_keyboard_flag = false;
  SetStateFilter([&](std::uint32_t, bool from_keyboard, X_INPUT_GAMEPAD&) {
    saw_keyboard_flag = from_keyboard;
  });
  Key(SDLK_w, true);
  Key(SDLK_SPACE, true);
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  GamepadValues values = FromGuestGamepad(state.gamepad);
  EXPECT_EQ(values.thumb_ly, 32767);
  EXPECT_EQ(values.buttons, kButtonA);
  EXPECT_TRUE(saw_keyboard_flag);
  // The packet number is big-endian like the rest of the record, so it is swapped before it is
  // compared or counted on.
  const std::uint32_t first_packet = __builtin_bswap32(state.packet_number);
  // W is released first so that S alone decides the stick.
  Key(SDLK_w, false);
  Key(SDLK_s, true);
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  // Full back is -32767, the mirror of full forward, not the type's lowest value.
  EXPECT_EQ(FromGuestGamepad(state.gamepad).thumb_ly, -32767);
  EXPECT_EQ(__builtin_bswap32(state.packet_number), first_packet + 1) << "changed state";
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  // The number moves only when the pad's content differs from the last read, which lets a game
  // skip states it has already seen.
  EXPECT_EQ(__builtin_bswap32(state.packet_number), first_packet + 1) << "same state";
  EXPECT_EQ(system->GetState(1, state), system::kInputDeviceNotConnected);
  system->AttachWindow(nullptr);
}

TEST_F(KeyboardInputTest, OverlayTakingInputGivesANeutralPad) {
  auto system = CreateDefaultInputSystem(true);
  system->AttachWindow(window_.get());
  bool game_active = false;
  system->SetActiveCallback([&] { return game_active; });
  Key(SDLK_w, true);
  X_INPUT_STATE state{};
  // The pad stays connected and merely reads as untouched while the callback says no, so the game
  // does not see it unplugged.
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  EXPECT_EQ(FromGuestGamepad(state.gamepad).thumb_ly, 0);
  // No new key event is sent: W was pressed while the game was inactive and is still held, so it
  // shows as soon as the callback says yes.
  game_active = true;
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  EXPECT_EQ(FromGuestGamepad(state.gamepad).thumb_ly, 32767);
}

TEST_F(KeyboardInputTest, MouseGoesToTheCameraHookOrElseTheRightStick) {
  auto system = CreateDefaultInputSystem(true);
  system->AttachWindow(window_.get());
  MouseMove(10, 0);
  X_INPUT_STATE state{};
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  EXPECT_GT(FromGuestGamepad(state.gamepad).thumb_rx, 0);
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  EXPECT_EQ(FromGuestGamepad(state.gamepad).thumb_rx, 0) << "movement is used once";

  // With the hook on, the same kind of movement leaves the stick at rest and waits in the camera
  // delta, even though the pad is read in between.
  mnk::SetMouseCameraHookActive(true);
  MouseMove(7, -2);
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  EXPECT_EQ(FromGuestGamepad(state.gamepad).thumb_rx, 0);
  float dx = 0, dy = 0;
  mnk::TakeMouseCameraDelta(dx, dy);
  EXPECT_EQ(dx, 7);
  EXPECT_EQ(dy, -2);
}

// Has no expectations: it passes if destroying the system does not touch the window it was
// attached to, which is already gone.
TEST_F(KeyboardInputTest, InputSystemOutlivingItsWindowIsSafe) {
  auto system = CreateDefaultInputSystem(true);
  system->AttachWindow(window_.get());
  window_.reset();
  system.reset();
}

}  // namespace
}  // namespace rex::input

namespace rex::input {
namespace {

// A virtual SDL game controller stands in for a physical pad.
class ControllerInputTest : public InputTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Has every axis and button of SDL's game controller API and no hats. The result is a device
    // index, or negative on failure.
    device_index_ = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device_index_, 0) << SDL_GetError();
    // The virtual device's values can only be set through an open handle.
    joystick_ = SDL_JoystickOpen(device_index_);
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
  }
  // Undoes SetUp in reverse order. The checks cover a SetUp that stopped halfway and a test that
  // has already unplugged the pad.
  void TearDown() override {
    if (joystick_) SDL_JoystickClose(joystick_);
    if (device_index_ >= 0) SDL_JoystickDetachVirtual(device_index_);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    InputTest::TearDown();
  }
  // SDL's button number doubles as the virtual device's index. The new value takes effect at
  // SDL_JoystickUpdate, not when it is set.
  void Set(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    SDL_JoystickUpdate();
  }
  void Set(SDL_GameControllerAxis axis, Sint16 value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, value);
    SDL_JoystickUpdate();
  }
  int device_index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

TEST_F(ControllerInputTest, ControllerServesUserZeroInXInputTerms) {
  ASSERT_TRUE(SDL_IsGameController(device_index_));
  auto system = CreateDefaultInputSystem(false);
  // Holds from_keyboard and starts as true, so finding it false at the end also proves that the
  // filter ran.
  bool saw_pad_flag = true;
  SetStateFilter(
      [&](std::uint32_t, bool from_keyboard, X_INPUT_GAMEPAD&) { saw_pad_flag = from_keyboard; });
  X_INPUT_STATE state{};
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess) << "connected before any press";
  EXPECT_EQ(FromGuestGamepad(state.gamepad).buttons, 0);
  Set(SDL_CONTROLLER_BUTTON_A, true);
  Set(SDL_CONTROLLER_BUTTON_START, true);
  // SDL's Y is negative when pushed forward. The turned value must stop at 32767, since 32768 does
  // not fit in 16 bits.
  Set(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed forward
  Set(SDL_CONTROLLER_AXIS_LEFTX, 1000);
  Set(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  // The axis rests at -32768, so 16384 is about three quarters of the way: (16384 + 32768) / 65535
  // * 255 is about 191.
  Set(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16384);
  ASSERT_EQ(system->GetState(0, state), system::kInputSuccess);
  GamepadValues values = FromGuestGamepad(state.gamepad);
  EXPECT_EQ(values.buttons, kButtonA | kButtonStart);
  EXPECT_EQ(values.thumb_ly, 32767) << "XInput's Y grows forward";
  EXPECT_EQ(values.thumb_lx, 1000);
  EXPECT_EQ(values.right_trigger, 255);
  EXPECT_EQ(values.left_trigger, 191) << "SDL maps the full axis range onto the trigger";
  EXPECT_FALSE(saw_pad_flag);
  EXPECT_EQ(system->GetState(1, state), system::kInputDeviceNotConnected) << "one pad, one user";

  SDL_JoystickClose(joystick_);
  // Cleared, like the index below, so that TearDown does not release the device again.
  joystick_ = nullptr;
  SDL_JoystickDetachVirtual(device_index_);
  device_index_ = -1;
  // Lets SDL notice the removal before the system is asked again.
  SDL_JoystickUpdate();
  EXPECT_EQ(system->GetState(0, state), system::kInputDeviceNotConnected) << "unplugged";
}

}  // namespace
}  // namespace rex::input
