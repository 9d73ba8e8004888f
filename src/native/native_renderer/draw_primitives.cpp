/*
 * Works out what the Direct3D 12 input assembler needs for a guest draw: topology, vertex views
 * and index buffer. PrimitiveOf maps fans and quad lists to triangle lists, and PrepareIndices
 * supplies the generated indices that make this true, so the two must change together. Vertices
 * come from the registered stream buffers or, for a user-memory draw, from a byte-swapped copy in
 * the upload ring. An empty DrawSkip means success; otherwise it names the reason and the caller
 * drops the draw.
 */
#include "draw_primitives.h"

#include <algorithm>
#include <atomic>

#include "../message_budget.h"
#include "buffer_upload.h"
#include "guest_memory.h"
#include "guest_records.h"
#include "index_lists.h"
#include "registry.h"
#include "render_capture.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "rex/core_log.h"
#include "rex/memory/byte_order.h"

namespace tw::native {
namespace {

// Limits the range warning, since a faulty draw tends to come back every frame.
MessageBudget index_range_logs_left{8};

// For example 5 gives 8 and 8 stays 8. The mask is 64 bits wide, so the upper half of the size
// survives.
std::uint64_t RoundUp4(std::uint64_t size) { return (size + 3) & ~std::uint64_t{3}; }

// The buffer's host copy made current: refreshed from its header, and uploaded when it changed
// or the guest wrote its watched data. False when it has nothing to draw.
bool MakeCurrent(RenderContext& context, GuestBuffer& buffer) {
  // Refreshed first, because the header may bring a new address or size, and the upload must work
  // from those.
  RefreshBuffer(buffer);
  if (buffer.written) buffer.dirty = true;
  if (buffer.dirty && !UploadBuffer(context, buffer)) return false;
  return buffer.resource != nullptr;
}

// The ring's generated 32-bit indices as the draw's index buffer.
void UseGeneratedIndices(DrawArguments& arguments, std::uint64_t address, std::uint32_t count) {
  arguments.indexed = true;
  arguments.index_view = {address, count * 4, DXGI_FORMAT_R32_UINT};
  arguments.count = count;
}

// Builds a triangle list from the fan. For an indexed fan the guest's indices are checked and
// passed on; otherwise the generator gets a null pointer and works from the vertex count alone.
DrawSkip PrepareFanIndices(RenderContext& context, const DrawRequest& draw,
                           DrawArguments& arguments) {
  const std::uint8_t* guest_indices = nullptr;
  bool index32 = false;
  if (draw.indexed) {
    const std::uint32_t object = CapturedState().indices;
    GuestBuffer* buffer = FindBuffer(object);
    if (!buffer) return {"index buffer not registered (fan)", object, 0};
    RefreshBuffer(*buffer);
    if (buffer->size == 0) return {"index buffer empty (fan)", buffer->address, 0};
    index32 = buffer->index32;
    const std::uint64_t index_size = index32 ? 4 : 2;
    // With start index 10, count 6 and 16-bit indices, the read starts 20 bytes in, is 12 bytes
    // long and needs a buffer of at least 32. The 64-bit sums keep a large start or count from
    // wrapping past the check.
    const std::uint64_t first = buffer->data_address + draw.start_index * index_size;
    const std::uint64_t length = draw.count * index_size;
    if ((std::uint64_t{draw.start_index} + draw.count) * index_size > buffer->size ||
        first > UINT32_MAX) {
      return {"fan indices out of range", buffer->address, draw.count};
    }
    // The indices are read from guest memory as they are now, not from the host copy.
    guest_indices = UploadSourceRange(static_cast<std::uint32_t>(first), length);
    if (!guest_indices) return {"fan indices out of range", buffer->address, draw.count};
  }
  std::uint32_t count = 0;
  const std::uint64_t address =
      UploadFanIndices(context, draw.count, guest_indices, index32, count);
  if (address == 0) return {"upload ring full (fan)", draw.count, 0};
  UseGeneratedIndices(arguments, address, count);
  // The generator is not told the start vertex, so an unindexed fan gets it as the base vertex.
  arguments.base_vertex =
      draw.indexed ? draw.base_vertex : static_cast<std::int32_t>(draw.start_vertex);
  return {};
}

DrawSkip PrepareBufferIndices(RenderContext& context, const DrawRequest& draw,
                              DrawArguments& arguments) {
  const std::uint32_t object = CapturedState().indices;
  GuestBuffer* buffer = FindBuffer(object);
  if (!buffer) return {"index buffer not registered", object, 0};
  if (!MakeCurrent(context, *buffer)) return {"index buffer upload failed", buffer->address, 0};
  const std::uint32_t index_size = buffer->index32 ? 4 : 2;
  // Whole indices only: 100 bytes hold 50 of 16 bits or 25 of 32. A draw that reaches past them is
  // reported but still recorded.
  const std::uint32_t held = buffer->size / index_size;
  const std::uint64_t end = std::uint64_t{draw.start_index} + draw.count;
  if (end > held && TakeBudget(index_range_logs_left)) {
    rex::corelog::Warning(
        "Native renderer: draw reads indices {}..{} of index buffer {:08X}, which holds {} ({} "
        "bytes)",
        draw.start_index, end, buffer->address, held, buffer->size);
  }
  arguments.indexed = true;
  // The view's size is rounded up to whole words: five 16-bit indices take 10 bytes and give a
  // view of 12.
  arguments.index_view = {buffer->resource->GetGPUVirtualAddress(),
                          static_cast<std::uint32_t>(RoundUp4(buffer->size)),
                          buffer->index32 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT};
  arguments.count = draw.count;
  arguments.start_index = draw.start_index;
  arguments.base_vertex = draw.base_vertex;
  // The values are Direct3D 12's strip cut settings: 1 cuts at 0xFFFF, 2 at 0xFFFFFFFF, so the
  // choice must follow the index width. Lists keep the default, and their pipelines do not split
  // by index width.
  if (draw.primitive == kPrimitiveTriangleStrip) arguments.strip_cut = buffer->index32 ? 2 : 1;
  return {};
}

}  // namespace

// The second value is the Direct3D 12 topology type for the pipeline (1 point, 2 line, 3
// triangle); the third selects the polygon offset used for the depth bias. An unlisted type gives
// nullopt, and the draw is skipped.
std::optional<Primitive> PrimitiveOf(std::uint32_t guest_type) {
  switch (guest_type) {
    case 1:
      return Primitive{D3D_PRIMITIVE_TOPOLOGY_POINTLIST, 1, false};
    case 2:
      return Primitive{D3D_PRIMITIVE_TOPOLOGY_LINELIST, 2, false};
    case 3:
      return Primitive{D3D_PRIMITIVE_TOPOLOGY_LINESTRIP, 2, false};
    case 4:
    case kPrimitiveTriangleFan:
    case kPrimitiveQuadList:
      return Primitive{D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3, true};
    case kPrimitiveTriangleStrip:
      return Primitive{D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 3, true};
    default:
      return std::nullopt;
  }
}

// Bit n stands for stream n, from the declaration and the shader's own fetches together: an
// element on stream 0 and a fetch from slot 1 give 3. Streams from 2 up are ignored, as
// VertexInput is filled for two.
std::uint32_t StreamsRead(const GuestVertexDecl& declaration, const GuestShader& vertex_shader) {
  std::uint32_t streams = 0;
  for (const PackedVertexElement& element : declaration.elements) {
    if (element.stream() < 2) streams |= 1u << element.stream();
  }
  for (const VertexFetch& fetch : vertex_shader.fetches) {
    if (fetch.slot < 2) streams |= 1u << fetch.slot;
  }
  return streams;
}

DrawSkip PrepareVertexInput(RenderContext& context, const DrawRequest& draw,
                            std::uint32_t streams_read, VertexInput& input) {
  if (draw.user_data != 0) {
    // Sizes in 64 bits: a guest count and stride must not wrap into a small copy.
    const std::uint64_t size = std::uint64_t{draw.count} * draw.user_stride;
    // The swap works on 32-bit words, so the copy is rounded up: 3 vertices of 6 bytes are 18
    // bytes, copied as 20, while the view below keeps 18.
    const std::uint64_t length = RoundUp4(size);
    const std::uint8_t* source =
        length <= UINT32_MAX ? GuestRange(draw.user_data, static_cast<std::uint32_t>(length))
                             : nullptr;
    if (!source) return {"vertex data outside guest memory (UP)", draw.user_data, draw.count};
    UploadRing& ring = CurrentUploadRing(context);
    const std::optional<std::uint64_t> offset = ring.Allocate(length, kBufferPlacementAlignment);
    if (!offset) return {"upload ring full (UP)", 0, 0};
    rex::memory::copy_and_swap_32_unaligned(ring.mapped + *offset, source, length / 4);
    CurrentFrameCounters().bytes_uploaded += size;
    input.views[0] = {ring.resource->GetGPUVirtualAddress() + *offset,
                      static_cast<std::uint32_t>(size), draw.user_stride};
    input.strides[0] = draw.user_stride;
    input.view_count = 1;
    return {};
  }

  CapturedDrawState& captured = CapturedState();
  std::uint32_t objects[2] = {};
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    // A buffer still bound to a stream that this draw does not read is left out, so it can neither
    // fail the draw nor cause an upload.
    if (streams_read & (1u << slot)) objects[slot] = captured.streams[slot].buffer;
  }
  if (objects[0] == 0 && objects[1] == 0) return {"no vertex stream", 0, 0};
  for (std::uint32_t slot = 0; slot < 2; ++slot) {
    if (objects[slot] == 0) continue;
    GuestBuffer* buffer = FindBuffer(objects[slot]);
    if (!buffer) return {"vertex buffer not registered", objects[slot], 0};
    if (!MakeCurrent(context, *buffer)) return {"vertex buffer upload failed", buffer->address, 0};
    // Clamped so that the size left cannot wrap below zero: offset 500 in a buffer of 400 bytes
    // becomes 400 and gives an empty view.
    const std::uint32_t offset = std::min(captured.streams[slot].offset.load(), buffer->size);
    const std::uint32_t stride = captured.streams[slot].stride;
    input.views[slot] = {buffer->resource->GetGPUVirtualAddress() + offset, buffer->size - offset,
                         stride};
    input.strides[slot] = stride;
    // The count reaches up to the highest slot used: with stream 1 alone it is 2, and view 0 stays
    // as the caller passed it in.
    input.view_count = slot + 1;
  }
  return {};
}

// Only unindexed quad lists from bound streams qualify, and the shader must have been translated
// for it, as its cache flag says.
bool IsQuadInstanced(const DrawRequest& draw, const GuestShader& vertex_shader) {
  return draw.primitive == kPrimitiveQuadList && !draw.indexed && draw.user_data == 0 &&
         vertex_shader.cache_entry &&
         (vertex_shader.cache_entry->flags & kShaderQuadInstanced) != 0;
}

DrawSkip PrepareIndices(RenderContext& context, const DrawRequest& draw, bool quad_instanced,
                        DrawArguments& arguments) {
  // Tested before the plain quad list, which such a draw would match too. Indices for one quad are
  // drawn once per guest quad: 12 vertices from vertex 8 give 3 instances starting at instance 2.
  if (quad_instanced) {
    std::uint32_t count = 0;
    const std::uint64_t address = UploadQuadIndices(context, 4, count);
    if (address == 0) return {"upload ring full (quads)", 0, 0};
    UseGeneratedIndices(arguments, address, count);
    arguments.instances = draw.count / 4;
    arguments.start_instance = draw.start_vertex / 4;
    return {};
  }
  if (draw.primitive == kPrimitiveTriangleFan) return PrepareFanIndices(context, draw, arguments);
  if (draw.primitive == kPrimitiveQuadList) {
    if (draw.indexed) return {"indexed quad list unsupported", 0, 0};
    std::uint32_t count = 0;
    const std::uint64_t address = UploadQuadIndices(context, draw.count, count);
    if (address == 0) return {"upload ring full (quads)", 0, 0};
    UseGeneratedIndices(arguments, address, count);
    // The quad indices are made from the count alone, so the first vertex is added as the base
    // vertex.
    arguments.base_vertex = static_cast<std::int32_t>(draw.start_vertex);
    return {};
  }
  if (draw.indexed) return PrepareBufferIndices(context, draw, arguments);
  arguments.count = draw.count;
  arguments.start_vertex = draw.start_vertex;
  return {};
}

}  // namespace tw::native
