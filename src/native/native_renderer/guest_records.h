// The renderer's records of the game's graphics objects: one per guest surface, buffer, vertex
// declaration, shader and texture, identified by the object's 32-bit guest address (textures by
// their fetch key). The guest-side fields are filled when the game creates or binds the object;
// the host-side fields (Direct3D 12 resource, its state, descriptor indices) when a draw first
// needs a host copy. Flags that other threads write without the registry mutex (the page-watch
// callback, unlocks) are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "com_ptr.h"
#include "descriptor_heap.h"
#include "rex/graphics/texture_info.h"
#include "rex/graphics/xenos.h"
#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

// One entry of the native shader cache file, read in place from the loaded file (little-endian).
struct ShaderCacheEntry {
  std::uint64_t key;     // XXH3-64 of the guest shader container
  std::uint32_t offset;  // of the shader's code, from the start of the code area
  std::uint32_t size;    // of the shader's code in bytes
  std::uint32_t unused;
  std::uint32_t flags;
};
static_assert(sizeof(ShaderCacheEntry) == 24);
// A vertex shader whose non-indexed quad lists are drawn as one instanced quad.
inline constexpr std::uint32_t kShaderQuadInstanced = 1;

// One vertex fetch of a vertex shader's microcode that names a semantic.
struct VertexFetch {
  std::uint8_t usage;
  std::uint8_t usage_index;
  std::uint8_t slot;        // 95 - fetch constant index; 255 for constants of 96 and above
  std::uint8_t type_index;  // the vertex type index of the declarations
  std::uint32_t offset;     // in bytes
  std::uint32_t stride;     // in bytes
};
static_assert(sizeof(VertexFetch) == 12);

enum : std::uint8_t { kVertexShader = 0, kPixelShader = 1 };

// Every texture fetch slot (bit n: slot n): what a shader whose microcode cannot be read is
// taken to fetch.
inline constexpr std::uint32_t kEveryFetchSlot = 0xFFFFFFFF;

struct GuestShader {
  std::uint32_t address = 0;  // the created shader object
  std::uint64_t hash = 0;     // XXH3-64 of the container; 0 when its size is out of range
  const ShaderCacheEntry* cache_entry = nullptr;  // in the loaded cache; null on a miss
  std::uint8_t kind = kVertexShader;
  std::vector<VertexFetch> fetches;  // vertex shaders only
  // The texture fetch slots its microcode's texture fetch instructions name.
  std::uint32_t texture_slots = kEveryFetchSlot;
  std::uint32_t container = 0;  // guest address; 0 when its size is out of range
  std::uint32_t size = 0;       // container size in bytes; 0 when out of range
};

// A guest vertex element as the declaration keeps it, from the least significant bit: stream
// (16 bits), byte offset (16), type index (8), method (8), usage (8), usage index (8).
struct PackedVertexElement {
  std::uint64_t bits = 0;

  static PackedVertexElement Make(std::uint16_t stream, std::uint16_t offset,
                                  std::uint8_t type_index, std::uint8_t method, std::uint8_t usage,
                                  std::uint8_t usage_index) {
    return {std::uint64_t{stream} | std::uint64_t{offset} << 16 | std::uint64_t{type_index} << 32 |
            std::uint64_t{method} << 40 | std::uint64_t{usage} << 48 |
            std::uint64_t{usage_index} << 56};
  }
  std::uint16_t stream() const { return static_cast<std::uint16_t>(bits); }
  std::uint16_t offset() const { return static_cast<std::uint16_t>(bits >> 16); }
  std::uint8_t type_index() const { return static_cast<std::uint8_t>(bits >> 32); }
  std::uint8_t method() const { return static_cast<std::uint8_t>(bits >> 40); }
  std::uint8_t usage() const { return static_cast<std::uint8_t>(bits >> 48); }
  std::uint8_t usage_index() const { return static_cast<std::uint8_t>(bits >> 56); }
};
static_assert(sizeof(PackedVertexElement) == 8);

struct GuestVertexDecl {
  std::uint32_t address = 0;
  std::vector<PackedVertexElement> elements;  // the guest array before its end marker
  // The declaration's elements that have a host format, then the fill-in elements on slot 15.
  // Semantic names point at static text.
  std::vector<D3D12_INPUT_ELEMENT_DESC> layout;
  std::uint32_t texcoord_swap = 0;  // bit i: TEXCOORDi has 16-bit components
  std::uint32_t blend_mode = 0;
  std::uint32_t normal_mode = 0;  // 0, 20 or 21
  std::uint64_t layout_key = 0;   // XXH3-64 of the packed elements
};
using GuestVertexDeclaration = GuestVertexDecl;

enum : std::uint8_t { kVertexBuffer = 0, kIndexBuffer = 1 };

struct GuestBuffer {
  std::uint32_t address = 0;       // the guest buffer object (its header)
  std::uint32_t data_address = 0;  // guest address of the data
  std::uint32_t size = 0;          // of the data in bytes; 0: nothing to draw
  std::uint8_t kind = kVertexBuffer;
  bool index32 = false;
  // The host copy must be refilled before the next draw that uses it; taken by an exchange
  // before a copy, so that an unlock during the upload is not lost.
  std::atomic<bool> dirty{true};
  std::atomic<bool> written{false};  // the guest wrote the watched data since the last upload
  std::atomic<bool> watched{false};  // a page watch is armed for the data
  std::uint32_t endian = 0;          // 0 none, 1 16-bit swap, 2 and 3 32-bit swap
  ComPtr<ID3D12Resource> resource;
  std::uint32_t state = 0;          // D3D12_RESOURCE_STATES of the host buffer
  bool too_large_reported = false;  // its data can never fit in the upload ring, and was said so
};

struct GuestSurface {
  std::uint32_t address = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t guest_format = 0;  // low 6 bits: the Xenos texture format
  std::uint32_t edram_base = 0;    // first word of the creation's parameter block, else 0
  std::uint32_t scale = 1;         // multiplier of the host target, set when it is created
  bool depth = false;
  std::uint32_t host_format = 0;  // DXGI format
  ComPtr<ID3D12Resource> resource;
  std::uint32_t state = 0;
  std::uint32_t target_view = kNoDescriptor;  // render-target or depth-stencil view
  std::uint32_t shader_view = kNoDescriptor;
  std::uint64_t last_write_stamp = 0;   // renderer write counter at the last write
  std::uint64_t edram_check_stamp = 0;  // write counter at the last EDRAM alias check
};

struct GuestTexture {
  std::uint32_t object = 0;  // the guest texture object it was last seen through; 0 for none
  // The fetch constant in host order, base (word 1) and mip (word 5) addresses physical.
  rex::graphics::xenos::xe_gpu_texture_fetch_t fetch{};
  rex::graphics::TextureInfo info{};  // the runtime's description of the fetch constant
  bool prepared = false;              // the runtime could describe the texture
  std::atomic<bool> dirty{true};
  std::uint64_t data_hash = 0;  // of the base level, for vertex-fetched unwatchable textures
  std::atomic<bool> invalidated{false};  // the guest wrote the watched pages
  std::atomic<bool> watched{false};
  bool unwatchable_warned = false;
  bool larger_than_ring_reported = false;  // its upload can never fit in the upload ring
  bool resolve_target = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t layers = 1;       // depth of 3D and stacked textures, else 1
  std::uint32_t host_format = 0;  // DXGI format; 0: unsupported
  bool cube = false;
  bool array_or_3d = false;
  bool stacked = false;
  std::uint32_t mip_levels = 1;
  std::uint32_t host_scale = 1;
  ComPtr<ID3D12Resource> resource;
  std::uint32_t state = 0;
  std::uint32_t view_index = kNoDescriptor;         // shader view
  std::uint32_t second_view_index = kNoDescriptor;  // render-target view of resolves
  std::vector<std::uint32_t> extra_view_indices;    // further render-target views of resolves
  bool replaced = false;
  std::uint64_t replacement_key = 0;
  std::uint64_t content_sequence = 0;
  std::uint64_t last_used_frame = 0;
};

// The host copy is a 3D texture: an array or 3D texture of two layers or more. One of a single
// layer is a 2D texture, which draws read through their 2D table as every texture of depth 1
// (its guest data keeps the layout of its kind).
inline bool HostVolume(const GuestTexture& texture) {
  return texture.array_or_3d && texture.layers >= 2;
}

}  // namespace tw::native
