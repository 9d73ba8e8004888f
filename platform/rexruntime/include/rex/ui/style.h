// The runtime's overlay look, adjustable by the application's style hook.
#pragma once

namespace rex::ui {

struct Style {
  float font_scale = 1.0f;
};

}  // namespace rex::ui
