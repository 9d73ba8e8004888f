// The guest's XInput records, held in guest byte order (big-endian).
#pragma once

#include <cstdint>

namespace rex::input {

// Button bits in host order, as in the XInput gamepad record.
inline constexpr std::uint16_t kButtonDpadUp = 0x0001;
inline constexpr std::uint16_t kButtonDpadDown = 0x0002;
inline constexpr std::uint16_t kButtonDpadLeft = 0x0004;
inline constexpr std::uint16_t kButtonDpadRight = 0x0008;
inline constexpr std::uint16_t kButtonStart = 0x0010;
inline constexpr std::uint16_t kButtonBack = 0x0020;
inline constexpr std::uint16_t kButtonLeftThumb = 0x0040;
inline constexpr std::uint16_t kButtonRightThumb = 0x0080;
inline constexpr std::uint16_t kButtonLeftShoulder = 0x0100;
inline constexpr std::uint16_t kButtonRightShoulder = 0x0200;
inline constexpr std::uint16_t kButtonGuide = 0x0400;
inline constexpr std::uint16_t kButtonA = 0x1000;
inline constexpr std::uint16_t kButtonB = 0x2000;
inline constexpr std::uint16_t kButtonX = 0x4000;
inline constexpr std::uint16_t kButtonY = 0x8000;

// 12 bytes; every multi-byte field is stored big-endian.
struct X_INPUT_GAMEPAD {
  std::uint16_t buttons;
  std::uint8_t left_trigger;
  std::uint8_t right_trigger;
  std::int16_t thumb_lx;
  std::int16_t thumb_ly;
  std::int16_t thumb_rx;
  std::int16_t thumb_ry;
};
static_assert(sizeof(X_INPUT_GAMEPAD) == 12);

struct X_INPUT_STATE {
  std::uint32_t packet_number;  // big-endian
  X_INPUT_GAMEPAD gamepad;
};
static_assert(sizeof(X_INPUT_STATE) == 16);

// Host-order view of a pad, converted at the guest boundary.
struct GamepadValues {
  std::uint16_t buttons = 0;
  std::uint8_t left_trigger = 0;
  std::uint8_t right_trigger = 0;
  std::int16_t thumb_lx = 0;
  std::int16_t thumb_ly = 0;
  std::int16_t thumb_rx = 0;
  std::int16_t thumb_ry = 0;
};

X_INPUT_GAMEPAD ToGuestGamepad(const GamepadValues& values);
GamepadValues FromGuestGamepad(const X_INPUT_GAMEPAD& gamepad);

}  // namespace rex::input
