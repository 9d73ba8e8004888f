/*
 * Converts a pad between host values and the guest's big-endian layout; swapping twice restores a
 * value, so both directions use the same swap.
 */
#include "rex/input/input_types.h"

namespace rex::input {
namespace {

std::uint16_t Swap16(std::uint16_t value) { return __builtin_bswap16(value); }
// Goes through the unsigned type so that the bits move unchanged: 1 becomes 256, and back.
std::int16_t Swap16(std::int16_t value) {
  return static_cast<std::int16_t>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
}

}  // namespace

// The values are matched by position, so they must follow the member order of X_INPUT_GAMEPAD. The
// triggers are single bytes and need no swap.
X_INPUT_GAMEPAD ToGuestGamepad(const GamepadValues& values) {
  return X_INPUT_GAMEPAD{Swap16(values.buttons),  values.left_trigger,     values.right_trigger,
                         Swap16(values.thumb_lx), Swap16(values.thumb_ly), Swap16(values.thumb_rx),
                         Swap16(values.thumb_ry)};
}

GamepadValues FromGuestGamepad(const X_INPUT_GAMEPAD& gamepad) {
  return GamepadValues{Swap16(gamepad.buttons),  gamepad.left_trigger,     gamepad.right_trigger,
                       Swap16(gamepad.thumb_lx), Swap16(gamepad.thumb_ly), Swap16(gamepad.thumb_rx),
                       Swap16(gamepad.thumb_ry)};
}

}  // namespace rex::input
