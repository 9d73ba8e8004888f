// Index lists for the primitive types that Direct3D 12 does not draw: quad lists and triangle
// fans become triangle lists of 32-bit indices, written into the frame slot's upload ring.
#pragma once

#include <cstdint>

namespace tw::native {

struct RenderContext;

// Writes the indices that draw the quad list of the vertex count as triangles (a, b, c) and
// (a, c, d) per quad; left-over vertices are dropped. Returns their GPU address, with the index
// count (0 for fewer than 4 vertices, at a valid address); 0 when the ring cannot take them,
// with the ring unchanged.
std::uint64_t UploadQuadIndices(RenderContext& context, std::uint32_t vertex_count,
                                std::uint32_t& index_count);

// Writes the triangles (first, i, i + 1) of a triangle fan of the vertex count: the guest's
// big-endian indices (32-bit or 16-bit) when a host pointer to the first one is given (the
// caller checked that count of them is readable), else the vertex numbers. Returns their GPU
// address with the index count; 0 for fewer than 3 vertices or when the ring cannot take them.
std::uint64_t UploadFanIndices(RenderContext& context, std::uint32_t vertex_count,
                               const std::uint8_t* guest_indices, bool index32,
                               std::uint32_t& index_count);

}  // namespace tw::native
