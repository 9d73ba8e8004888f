// The display size and refresh rate that the kernel reports to the guest.
#pragma once

#include <cstdint>

namespace tw::native {

struct DisplaySize {
  std::uint32_t width;
  std::uint32_t height;
};

// The video mode's width and height, as the kernel gives them.
DisplaySize QueryDisplaySize();
// The video mode's refresh rate.
float QueryRefreshRate();
// Register 0x1961: width (at most 4095) in the upper half, height (at most 4095) in the lower.
std::uint32_t DisplaySizeRegister(std::uint32_t width, std::uint32_t height);

}  // namespace tw::native
