/*
 * Builds 32-bit triangle-list indices directly in the mapped memory of the current upload ring.
 * Each upload function works out the exact index count first, reserves that space in one
 * allocation and then fills it front to back, so a full ring leaves nothing half written. The
 * caller's index count is zeroed on entry and set only after the fill, so it is 0 on every failed
 * return.
 */
#include "index_lists.h"

#include <cstring>
#include <optional>

#include "buffer_upload.h"
#include "render_context.h"
#include "renderer_counters.h"

namespace tw::native {
namespace {

// Places count 32-bit indices in the ring and counts their bytes as uploaded; null when they do
// not fit. Counts are 64-bit: a guest count near 2^32 must fail, not wrap.
std::uint32_t* PlaceIndices(RenderContext& context, std::uint64_t count,
                            std::uint64_t& gpu_address) {
  UploadRing& ring = CurrentUploadRing(context);
  const std::uint64_t bytes = count * sizeof(std::uint32_t);
  const std::optional<std::uint64_t> offset = ring.Allocate(bytes, kBufferPlacementAlignment);
  if (!offset) return nullptr;
  CurrentFrameCounters().bytes_uploaded += bytes;
  gpu_address = ring.resource->GetGPUVirtualAddress() + *offset;
  return reinterpret_cast<std::uint32_t*>(ring.mapped + *offset);
}

std::uint32_t GuestIndex(const std::uint8_t* indices, bool index32, std::uint32_t i) {
  // Copying with memcpy puts no alignment demand on the guest pointer. The swap then gives host
  // order: the bytes 00 00 01 02 become 0x102, or 258.
  if (index32) {
    std::uint32_t value;
    std::memcpy(&value, indices + 4 * std::size_t{i}, sizeof(value));
    return __builtin_bswap32(value);
  }
  std::uint16_t value;
  std::memcpy(&value, indices + 2 * std::size_t{i}, sizeof(value));
  return __builtin_bswap16(value);
}

}  // namespace

std::uint64_t UploadQuadIndices(RenderContext& context, std::uint32_t vertex_count,
                                std::uint32_t& index_count) {
  index_count = 0;
  // The division drops left-over vertices: 10 vertices give 2 quads and 12 indices. The 64-bit
  // type keeps 6 * quads from wrapping for large vertex counts.
  const std::uint64_t quads = vertex_count / 4;
  std::uint64_t gpu_address = 0;
  std::uint32_t* indices = PlaceIndices(context, 6 * quads, gpu_address);
  if (!indices) return 0;
  for (std::uint32_t quad = 0; quad < quads; ++quad) {
    const std::uint32_t a = 4 * quad;
    std::uint32_t* out = indices + 6 * std::size_t{quad};
    out[0] = a;
    out[1] = a + 1;
    out[2] = a + 2;
    out[3] = a;
    out[4] = a + 2;
    out[5] = a + 3;
  }
  index_count = static_cast<std::uint32_t>(6 * quads);
  return gpu_address;
}

std::uint64_t UploadFanIndices(RenderContext& context, std::uint32_t vertex_count,
                               const std::uint8_t* guest_indices, bool index32,
                               std::uint32_t& index_count) {
  index_count = 0;
  // Must come before the subtraction below, which would wrap for 0 or 1 vertices.
  if (vertex_count < 3) return 0;
  const std::uint64_t triangles = vertex_count - 2;
  std::uint64_t gpu_address = 0;
  std::uint32_t* out = PlaceIndices(context, 3 * triangles, gpu_address);
  if (!out) return 0;
  const auto index = [&](std::uint32_t i) {
    return guest_indices ? GuestIndex(guest_indices, index32, i) : i;
  };
  const std::uint32_t first = index(0);
  // Five vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4): 9 indices, exactly the 3 * triangles
  // reserved above.
  for (std::uint32_t i = 1; i + 1 < vertex_count; ++i) {
    *out++ = first;
    *out++ = index(i);
    *out++ = index(i + 1);
  }
  index_count = static_cast<std::uint32_t>(3 * triangles);
  return gpu_address;
}

}  // namespace tw::native
