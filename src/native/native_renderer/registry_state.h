// The guest-record maps of the registry and the registry mutex that guards them all. The objects
// live with the renderer's other file-scope state (renderer_state.cpp); take the mutex for every
// access to a map, and never across guest-memory reads, logging or Direct3D calls.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "guest_records.h"

namespace tw::native {

using TextureMap = std::unordered_map<std::uint64_t, std::unique_ptr<GuestTexture>>;
using TextureObjectMap = std::unordered_map<std::uint32_t, std::uint64_t>;
using SurfaceMap = std::unordered_map<std::uint32_t, std::unique_ptr<GuestSurface>>;
using BufferMap = std::unordered_map<std::uint32_t, std::unique_ptr<GuestBuffer>>;
using VertexDeclMap = std::unordered_map<std::uint32_t, std::unique_ptr<GuestVertexDecl>>;
using ShaderMap = std::unordered_map<std::uint32_t, std::unique_ptr<GuestShader>>;

// Records taken out of their maps. A draw on another thread may still hold one, so they live
// until the next frame starts, which frees them (and retires their host objects).
struct RetiredRecords {
  std::vector<std::unique_ptr<GuestBuffer>> buffers;
  std::vector<std::unique_ptr<GuestSurface>> surfaces;
  std::vector<std::unique_ptr<GuestShader>> shaders;
  std::vector<std::unique_ptr<GuestVertexDecl>> vertex_decls;
};

std::mutex& RegistryMutex();
TextureMap& TextureRecords();        // fetch key -> texture
TextureObjectMap& TextureObjects();  // guest texture object -> fetch key
SurfaceMap& SurfaceRecords();        // guest surface -> surface
BufferMap& BufferRecords();          // guest buffer object -> buffer
VertexDeclMap& VertexDeclRecords();  // guest declaration -> declaration
ShaderMap& ShaderRecords();          // guest shader object -> shader
RetiredRecords& RetiredRecordLists();

}  // namespace tw::native
