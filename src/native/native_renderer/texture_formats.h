// How a guest texture's Xenos format becomes its host copy: the DXGI format its bytes are
// copied into unconverted (after the endian swap), and the component mapping of its shader view
// from the fetch constant's swizzle. Pure functions.
#pragma once

#include <cstdint>

#include "guest_records.h"

namespace tw::native {

// The DXGI format of a host texture of the Xenos texture format; 0 for a format without one.
std::uint32_t TextureHostFormat(std::uint32_t xenos_format);

// The Direct3D 12 shader component mapping of the texture's shader view: each component the
// fetch constant's swizzle selects, through the channel map of the texture's format (resolve
// targets keep the components in place); 0x1688 (identity) for a texture that is not prepared.
std::uint32_t TextureComponentMapping(const GuestTexture& texture);

}  // namespace tw::native
