// The stand-in's shaders: the compiled containers its game hands to shader creation, built with
// the shared container builder, and for each the entry point of its native replacement in the
// stand-in's HLSL. The guest module writes the containers into guest memory; the build-time
// cache writer keys the replacements by their hashes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwell_standin {

struct StandinShader {
  const char* name;
  bool vertex;
  const char* entry_point;  // in standin_shaders.hlsl
  const char* profile;
  // The native shader cache's flag: the renderer draws its quad lists one instance per quad.
  bool quad_instanced = false;
  // Its microcode's texture fetch instructions read fetch slots 0 to this many - 1.
  uint32_t texture_slots = 0;
};

// In the order of the scene's shader objects, then the grid's pixel shader.
std::span<const StandinShader> StandinShaders();

// The container's bytes.
std::vector<uint8_t> StandinShaderContainer(const StandinShader& shader);

}  // namespace tarnwell_standin
