// The key of the pipeline cache: every piece of draw state that a pipeline description is made
// from, 88 bytes hashed and compared as raw bytes. The fields leave no padding and start at 0,
// so keys with equal fields are equal. Plain data: the draw path fills it from the device block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::native {

struct PipelineKey {
  std::uint64_t vertex_shader_hash = 0;
  std::uint64_t pixel_shader_hash = 0;
  std::uint64_t vertex_declaration_hash = 0;
  std::uint32_t color_format = 0;  // DXGI; 0 without a colour target
  std::uint32_t depth_format = 0;  // DXGI; 0 without a depth target
  std::uint32_t blend_control = 0;
  std::uint32_t reserved_36 = 0;
  std::uint32_t color_write_mask = 0;
  std::uint32_t depth_control = 0;  // bit 1 test, bit 2 write, bits 4 to 6 the function
  std::uint32_t cull_mode = 0;      // bit 0 front, bit 1 back, bit 2 front faces clockwise
  std::uint32_t topology_type = 0;  // D3D12_PRIMITIVE_TOPOLOGY_TYPE: 1 points, 2 lines, 3 triangles
  std::uint32_t strip_cut = 0;      // 1: 0xFFFF, 2: 0xFFFFFFFF, else none
  std::int32_t depth_bias = 0;
  float slope_scaled_depth_bias = 0;
  std::uint32_t stream_strides[2] = {};
  std::uint32_t per_instance = 0;  // every input element is per-instance data
  std::uint32_t clip_disable = 0;
  std::uint32_t reserved_84 = 0;
};
static_assert(sizeof(PipelineKey) == 88);
static_assert(offsetof(PipelineKey, color_format) == 24);
static_assert(offsetof(PipelineKey, depth_bias) == 60);
static_assert(offsetof(PipelineKey, stream_strides) == 68);
static_assert(offsetof(PipelineKey, clip_disable) == 80);

// XXH3-64 of the key's 88 bytes, no seed.
std::uint64_t HashPipelineKey(const PipelineKey& key);
bool operator==(const PipelineKey& a, const PipelineKey& b);

struct PipelineKeyHash {
  std::size_t operator()(const PipelineKey& key) const { return HashPipelineKey(key); }
};

// The depth bias of a guest polygon offset on a depth target of the guest format:
// ceil(|offset| × 2^21) × 8 on a 24-bit float depth target (format 23), else
// ceil(|offset| × (2^24 − 1)), with the offset's sign. A NaN offset gives 0; a bias past 32 bits
// is clamped to the 32-bit range.
std::int32_t DepthBiasOf(float offset, std::uint32_t depth_guest_format);

}  // namespace tw::native
