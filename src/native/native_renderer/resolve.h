// Resolves: the game copies a render target or its depth surface into a texture (on the console
// through guest memory). The renderer copies the surface's host texture into the destination
// texture's host copy with a blit, and then performs the clears the resolve asked for.
#pragma once

#include <cstdint>

namespace tw::native {

// The guest's resolve (flags, source rectangle, destination texture object, destination point,
// level, slice, clear colour address, clear depth): records the copy of the captured render
// target (flags bit 2: the depth surface) into the whole of the destination's level 0, then
// the clears. Nothing without a context or a frame.
void OnResolve(std::uint32_t flags, std::uint32_t source_rect, std::uint32_t destination,
               std::uint32_t destination_point, std::uint32_t level, std::uint32_t slice,
               std::uint32_t clear_colour, float clear_z);

// The clears a resolve asks for: flags bit 8 clears the captured colour target to the four
// big-endian floats at the colour address (transparent black for 0), bit 9 the captured depth
// surface's depth to the depth given. Under the recording lock, frame open.
void ResolveClear(std::uint32_t flags, std::uint32_t clear_colour, float clear_z);

}  // namespace tw::native
