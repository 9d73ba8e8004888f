// The clear entry that the game's ClearF override calls: colour and depth clears of the bound
// targets on the frame command list.
#pragma once

#include <cstdint>

namespace tw::native {

// Clears the bound render target (flags bits 0 to 3) to the four big-endian floats at the guest
// colour address (zeros for 0), and the bound depth surface's depth (flag 0x10) to z; the
// stencil is not cleared. Nothing is recorded or logged when no target can be bound.
void OnClear(std::uint32_t flags, std::uint32_t color_address, float z, std::uint32_t stencil);

}  // namespace tw::native
