// The draw entries that the game's draw overrides call: each guest draw becomes one Direct3D 12
// draw on the frame command list, or a skip with its reason.
#pragma once

#include <cstdint>

#include "draw_request.h"

namespace tw::native {

// draw_execution.h
void ExecuteDraw(const DrawRequest& draw);  // under RecordScope

// DrawVertices: primitive type, first vertex, vertex count.
void OnDrawVertices(std::uint32_t primitive, std::uint32_t start_vertex, std::uint32_t count);
// DrawIndexedVertices: primitive type, base vertex, first index, index count.
void OnDrawIndexedVertices(std::uint32_t primitive, std::int32_t base_vertex,
                           std::uint32_t start_index, std::uint32_t count);
// DrawVerticesUP: vertices from guest memory; nothing at all when count, address or stride is 0.
void OnDrawVerticesUP(std::uint32_t primitive, std::uint32_t count, std::uint32_t data,
                      std::uint32_t stride);

// The next value of the process-wide content sequence that a texture takes whenever its content
// changes (a CPU write or a resolve): a newer sequence wins when two records alias one memory.
std::uint64_t NextContentSequence();

}  // namespace tw::native
