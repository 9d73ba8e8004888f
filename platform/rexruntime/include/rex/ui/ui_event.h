// Events a window hands to its listeners.
#pragma once

#include <cstdint>

namespace rex::ui {

class Window;

struct UIEvent {
  Window* window = nullptr;
};

struct KeyEvent {
  Window* window = nullptr;
  std::int32_t key_code = 0;  // SDL key code
  bool is_repeat = false;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

struct MouseEvent {
  Window* window = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t dx = 0;  // relative movement since the previous mouse event
  std::int32_t dy = 0;
  std::int32_t button = 0;  // SDL button index; 0 for moves
  std::int32_t wheel = 0;
};

struct TextEvent {
  Window* window = nullptr;
  const char* text = nullptr;  // UTF-8
};

}  // namespace rex::ui
