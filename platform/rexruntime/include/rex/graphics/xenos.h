// The "xenos" GPU plug-in stand-in: presents one plain frame per guest swap.
#pragma once

#include <array>
#include <cstdint>

namespace rex::graphics {

// The RGBA colour of the frame shown for the n-th swap (from 1); it changes with every swap.
std::array<std::uint8_t, 4> XenosFrameColor(std::uint32_t swap_number);

}  // namespace rex::graphics
