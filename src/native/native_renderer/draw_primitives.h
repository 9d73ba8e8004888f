// The geometry of a draw: the guest primitive type as a Direct3D 12 topology, the vertex buffer
// views of the streams the draw reads (or of its user-pointer vertices in the upload ring), and
// its index buffer and draw arguments, with quad lists and triangle fans turned into index lists.
#pragma once

#include <cstdint>
#include <optional>

#include "draw_request.h"
#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

struct GuestShader;
struct GuestVertexDecl;
struct RenderContext;

// Guest primitive types that need more than a topology.
inline constexpr std::uint32_t kPrimitiveTriangleFan = 5;
inline constexpr std::uint32_t kPrimitiveTriangleStrip = 6;
inline constexpr std::uint32_t kPrimitiveQuadList = 13;

struct Primitive {
  D3D12_PRIMITIVE_TOPOLOGY topology;
  std::uint32_t topology_type;  // D3D12_PRIMITIVE_TOPOLOGY_TYPE: 1 point, 2 line, 3 triangle
  bool triangles;               // the depth bias of triangle draws applies
};
// None for a type Direct3D 12 cannot draw (not 1 to 6 or 13).
std::optional<Primitive> PrimitiveOf(std::uint32_t guest_type);

// Why a draw is not recorded, with the two values the skip line shows; no reason: go on.
struct DrawSkip {
  const char* reason = nullptr;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  explicit operator bool() const { return reason != nullptr; }
};

// The vertex streams (bit i: stream i) that the declaration's elements or the vertex shader's
// fetches read. Only those are looked up: a stream left bound from earlier draws is not drawn.
std::uint32_t StreamsRead(const GuestVertexDecl& declaration, const GuestShader& vertex_shader);

struct VertexInput {
  D3D12_VERTEX_BUFFER_VIEW views[2] = {};
  std::uint32_t view_count = 0;  // the highest slot bound, plus one
  std::uint32_t strides[2] = {};
};

// The views of a draw from guest memory (its vertices copied into the ring with a 32-bit swap)
// or from the captured streams in streams_read (each refreshed and uploaded when changed).
DrawSkip PrepareVertexInput(RenderContext& context, const DrawRequest& draw,
                            std::uint32_t streams_read, VertexInput& input);

// A non-indexed quad list from buffers drawn with a vertex shader that the cache marks for it:
// one 6-index instance per quad.
bool IsQuadInstanced(const DrawRequest& draw, const GuestShader& vertex_shader);

struct DrawArguments {
  bool indexed = false;
  D3D12_INDEX_BUFFER_VIEW index_view = {};
  std::uint32_t count = 0;  // indices per instance, or vertices
  std::uint32_t instances = 1;
  std::uint32_t start_index = 0;
  std::int32_t base_vertex = 0;
  std::uint32_t start_vertex = 0;
  std::uint32_t start_instance = 0;
  std::uint32_t strip_cut = 0;  // the pipeline key's: 1 for 16-bit, 2 for 32-bit indices
};

// The index buffer and the draw call's arguments, with the generated index lists in the ring.
DrawSkip PrepareIndices(RenderContext& context, const DrawRequest& draw, bool quad_instanced,
                        DrawArguments& arguments);

}  // namespace tw::native
