// Frame timing that the debug overlay shows.
#pragma once

#include <cstdint>

namespace rex::ui {

struct FrameStats {
  std::uint64_t frame_number = 0;
  double frames_per_second = 0.0;
  double frame_time_ms = 0.0;
};

}  // namespace rex::ui
