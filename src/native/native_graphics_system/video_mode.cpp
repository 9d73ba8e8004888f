/*
 * Reads the kernel's video mode afresh on each call and turns its big-endian fields into host
 * values.
 */
#include "video_mode.h"

#include <algorithm>
#include <cstring>

#include "rex/kernel/xboxkrnl/video.h"

namespace tw::native {

DisplaySize QueryDisplaySize() {
  rex::system::X_VIDEO_MODE mode;
  rex::kernel::xboxkrnl::VdQueryVideoMode(&mode);
  return {__builtin_bswap32(mode.display_width), __builtin_bswap32(mode.display_height)};
}

float QueryRefreshRate() {
  rex::system::X_VIDEO_MODE mode;
  rex::kernel::xboxkrnl::VdQueryVideoMode(&mode);
  // The float's bytes are swapped as an integer, then copied bit for bit.
  const std::uint32_t bits = __builtin_bswap32(mode.refresh_rate);
  float rate;
  std::memcpy(&rate, &bits, sizeof(rate));
  return rate;
}

std::uint32_t DisplaySizeRegister(std::uint32_t width, std::uint32_t height) {
  // 1280 by 720 gives 0x050002D0.
  return std::min(width, 4095u) << 16 | std::min(height, 4095u);
}

}  // namespace tw::native
