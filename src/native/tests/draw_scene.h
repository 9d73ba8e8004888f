// A guest scene that the draw path can record from, shared by the draw tests and the per-draw
// benchmark: a device block (found through the guest's device pointer), a 4 x 4 R32_FLOAT colour
// surface and a D32_FLOAT depth surface, the scene's shaders in the native shader cache and the
// registry, a declaration of a float2 POSITION on stream 0, a vertex buffer holding one triangle
// over the whole target, and two linear 64 x 64 RGBA8 textures in physical memory.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rex/memory/memory.h"

namespace tw::native::testing {

// Guest addresses of the scene's objects.
struct DrawScene {
  std::uint32_t device = 0;  // the device block
  std::uint32_t color_target = 0;
  std::uint32_t depth_target = 0;
  std::uint32_t vertex_shader = 0;
  std::uint32_t quad_vertex_shader = 0;  // marked quad-instanced in the shader cache
  std::uint32_t pixel_shader = 0;
  std::uint32_t texture_pixel_shader = 0;  // writes fetch slot 0's texel as ColourOf's number
  std::uint32_t declaration = 0;
  std::uint32_t vertex_buffer = 0;  // the buffer object; its data lies in physical memory
  std::uint32_t textures[2] = {};   // texture objects, fetched through slots 0 and 1
};

// The first pixel constant, which the pixel shader writes (plus 4 in a quad-instanced draw).
inline constexpr float kScenePixelValue = 0.5f;

// Writes a big-endian word of guest memory.
void StoreGuestWord(rex::memory::Memory& memory, std::uint32_t address, std::uint32_t value);

// Builds the scene in guest memory (allocating 256 KiB of the virtual heap, the page of the
// device pointer and physical memory from 0x00200000) and registers it; the shader cache is
// loaded with the scene's shaders. False when a piece cannot be made.
bool BuildDrawScene(rex::memory::Memory& memory, DrawScene& scene);

// Captures the scene as bound for a draw: colour target, shaders, declaration, stream 0 and no
// depth surface, textures or index buffer.
void CaptureDrawScene(const DrawScene& scene);

// Makes slots 0 and 1 fetch the scene's two textures (the fetch constants in the device block).
void FetchSceneTextures(rex::memory::Memory& memory, const DrawScene& scene);

// Colour textures for draws that each sample their own: linear 4 x 4 k_8_8_8_8 textures in
// physical memory from kColourTextureData, a page each; texture i holds red = i & 0xFF and green
// = i >> 8 in every texel, which the texture pixel shader writes as the number i. Returns their
// fetch constants (host order).
inline constexpr std::uint32_t kColourTextureData = 0x01000000;
std::vector<std::array<std::uint32_t, 6>> BuildColourTextures(rex::memory::Memory& memory,
                                                              std::uint32_t count);
// Writes every texel of colour texture i with the number (below 65536), as the guest would.
void WriteColourTexture(rex::memory::Memory& memory, std::uint32_t texture, std::uint32_t number);
// Makes the fetch slot fetch the texture of the fetch constant.
void FetchColourTexture(rex::memory::Memory& memory, const DrawScene& scene,
                        const std::array<std::uint32_t, 6>& fetch, std::uint32_t slot = 0);

}  // namespace tw::native::testing
