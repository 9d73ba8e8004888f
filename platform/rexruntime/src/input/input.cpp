/*
 * Holds the process-wide hooks into pad reading: an optional filter that may rewrite a finished
 * gamepad, and buttons to press for a user over a number of reads. Each has its own mutex, so they
 * do not block one another.
 */
#include "rex/input/input.h"

#include <array>
#include <memory>
#include <mutex>

namespace rex::input {
namespace {

struct Injection {
  std::uint16_t buttons = 0;
  std::uint32_t remaining = 0;
};

std::mutex filter_mutex;
std::shared_ptr<const StateFilter> state_filter;

std::mutex injection_mutex;
std::array<Injection, kUserCount> injections;

}  // namespace

void SetStateFilter(StateFilter filter) {
  std::shared_ptr<const StateFilter> stored;
  // An empty filter leaves the pointer null, which removes the current one.
  if (filter) stored = std::make_shared<const StateFilter>(std::move(filter));
  std::lock_guard lock(filter_mutex);
  state_filter = std::move(stored);
}

void ApplyStateFilter(std::uint32_t user_index, bool from_keyboard, X_INPUT_GAMEPAD& gamepad) {
  std::shared_ptr<const StateFilter> filter;
  {
    std::lock_guard lock(filter_mutex);
    // The copied pointer keeps the filter alive while it runs, even if it is replaced meanwhile.
    filter = state_filter;
  }
  // The filter runs without the lock, so a filter may replace itself.
  if (filter) (*filter)(user_index, from_keyboard, gamepad);
}

void InjectButtons(std::uint32_t user_index, std::uint16_t buttons, std::uint32_t count) {
  if (user_index >= kUserCount) return;
  std::lock_guard lock(injection_mutex);
  if (!buttons || !count) {
    injections[user_index] = {};
  } else {
    // Replaces what was pending rather than adding to it. A count of 2 presses the buttons for the
    // next two takes, then 0 comes back.
    injections[user_index] = {buttons, count};
  }
}

std::uint16_t TakeInjectedButtons(std::uint32_t user_index) {
  if (user_index >= kUserCount) return 0;
  std::lock_guard lock(injection_mutex);
  Injection& injection = injections[user_index];
  if (!injection.remaining) return 0;
  --injection.remaining;
  return injection.buttons;
}

}  // namespace rex::input
