// The registration of the game's shaders: every guest shader is known by the hash of its
// compiled container, which names its replacement in the native shader cache.
#pragma once

#include <cstdint>

namespace tw::native {

// After the game created a shader (its container, the created object, 0 vertex or 1 pixel):
// hashes the container, finds its cache entry, lists a vertex shader's fetches and registers
// the shader. Nothing for a container or shader of 0.
void OnCreateShader(std::uint32_t container, std::uint32_t shader, std::uint32_t kind);

}  // namespace tw::native
