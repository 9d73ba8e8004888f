// The game's compiled shader containers (big-endian): their size, the vertex fetches that a
// vertex shader's microcode describes with the semantic each one feeds, and the texture fetch
// slots that a shader's microcode reads. Pure functions over the
// container's bytes; no read leaves them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guest_records.h"

namespace tw::native {

// Containers of 1 to this many bytes are hashed; others get no hash and no cache entry.
inline constexpr std::uint32_t kMaxShaderContainerSize = 0xFFFFF;
// Words +4 and +8 (the two parts' sizes) are read from this header.
inline constexpr std::uint32_t kShaderContainerHeaderSize = 12;

// The container size from its header (the sum of the two parts' sizes, in 64 bits).
std::uint64_t ShaderContainerSize(const std::uint8_t* header);

// The vertex fetches of a vertex shader container of size bytes, at most one per (usage, usage
// index), the first one found winning; empty when the container describes none.
std::vector<VertexFetch> ExtractVertexFetches(const std::uint8_t* container, std::uint32_t size);

// The texture fetch slots (bit n: slot n) that the texture fetch instructions of a shader
// container's microcode name, found as the vertex fetches are; none when the container has no
// program information or its microcode runs past the container (the shader then binds every
// slot, kEveryFetchSlot, so that it loses no texture).
std::optional<std::uint32_t> ExtractTextureFetchSlots(const std::uint8_t* container,
                                                      std::uint32_t size);

// " POSITION0:s95+0/t2/st12 ..." for the fetch-list log line.
std::string FetchListText(const std::vector<VertexFetch>& fetches);

}  // namespace tw::native
