// The display mode the kernel reports to the guest.
#pragma once

#include <cstdint>

namespace rex::system {

// All fields big-endian, as the guest reads them.
struct X_VIDEO_MODE {
  uint32_t display_width;
  uint32_t display_height;
  uint32_t is_interlaced;
  uint32_t is_widescreen;
  uint32_t is_hi_def;
  uint32_t refresh_rate;  // bits of a 32-bit float
  uint32_t video_standard;
  uint32_t unknown_0x8a;
  uint32_t unknown_0x01;
  uint32_t reserved[3];
};
static_assert(sizeof(X_VIDEO_MODE) == 48);

}  // namespace rex::system
