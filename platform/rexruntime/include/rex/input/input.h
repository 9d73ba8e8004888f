// Process-wide pad-state services: the state filter and button injection.
#pragma once

#include <cstdint>
#include <functional>

#include "rex/input/input_types.h"

namespace rex::input {

// Pad users 0 to 3.
inline constexpr std::uint32_t kUserCount = 4;

// Called for every pad state handed to the game: user index, whether keyboard and mouse made
// it, the state in guest byte order (edited in place).
using StateFilter = std::function<void(std::uint32_t, bool, X_INPUT_GAMEPAD&)>;

// Keeps the filter for the rest of the process (an empty one removes it).
void SetStateFilter(StateFilter filter);
// Applies the filter, when there is one, to a state about to reach the game.
void ApplyStateFilter(std::uint32_t user_index, bool from_keyboard, X_INPUT_GAMEPAD& gamepad);

// Holds `buttons` (host order) pressed on the user's pad for the next `count` states read for
// that user; buttons 0 or count 0 ends an injection.
void InjectButtons(std::uint32_t user_index, std::uint16_t buttons, std::uint32_t count);
// The injected buttons for one state read of the user (consumes one of the count).
std::uint16_t TakeInjectedButtons(std::uint32_t user_index);

}  // namespace rex::input
