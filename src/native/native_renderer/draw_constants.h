// What a draw passes to the translated shaders beside the pipeline: the 784-byte per-draw block
// (texture views and samplers per fetch slot, the Xenos state the host pipeline cannot express),
// the vertex and pixel constants with their reuse within a frame, the samplers made from fetch
// constants, and the alpha test and depth bias as the guest's render state words give them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "render_capture.h"
#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

struct GuestSurface;
struct GuestVertexDecl;
struct RenderContext;

// Offsets in the guest's device block of what a draw reads; every word is big-endian.
inline constexpr std::uint32_t kFetchConstantsOffset = 0x480;  // 32 × 6 words
inline constexpr std::uint32_t kVertexConstantsOffset = 0x780;
inline constexpr std::uint32_t kPixelConstantsOffset = 0x1780;
inline constexpr std::uint32_t kConstantBlockSize = 4096;
inline constexpr std::uint32_t kBoolConstantsOffset = 0x2780;
inline constexpr std::uint32_t kLoopConstantsOffset = 0x27A0;
inline constexpr std::uint32_t kClipPlaneOffset = 0x2820;
inline constexpr std::uint32_t kColorMaskOffset = 0x28DC;
inline constexpr std::uint32_t kAlphaReferenceOffset = 0x2904;
inline constexpr std::uint32_t kDepthControlOffset = 0x2934;
inline constexpr std::uint32_t kBlendControlOffset = 0x2938;
inline constexpr std::uint32_t kColorControlOffset = 0x293C;
inline constexpr std::uint32_t kClipControlOffset = 0x2944;
inline constexpr std::uint32_t kModeControlOffset = 0x2948;
inline constexpr std::uint32_t kVertexTransformOffset = 0x294C;
inline constexpr std::uint32_t kPolygonOffsetFrontOffset = 0x2A50;  // scale, then offset
inline constexpr std::uint32_t kPolygonOffsetBackOffset = 0x2A58;   // scale, then offset
// The bytes a draw reads from the device block's start.
inline constexpr std::uint32_t kDeviceBlockReadSize = 0x2A60;

inline constexpr std::uint32_t kFetchSlots = 32;

// The device block's bytes as a draw reads them.
class DeviceBlockView {
 public:
  explicit DeviceBlockView(const std::uint8_t* bytes) : bytes_(bytes) {}
  // The big-endian word at the offset, in host order; the offset is below kDeviceBlockReadSize.
  std::uint32_t Word(std::uint32_t offset) const;
  float Float(std::uint32_t offset) const;
  const std::uint8_t* Bytes(std::uint32_t offset) const { return bytes_ + offset; }

 private:
  const std::uint8_t* bytes_;
};

// The guest's device block when its first kDeviceBlockReadSize bytes are readable guest memory;
// else (no device yet, or a block at the end of memory) a block of zeros.
DeviceBlockView CurrentDeviceBlock();

// The per-draw block, bound as root constant buffer b2; its layout is shared with the translated
// shaders of the native shader cache. The four slot tables hold positions in the draw's view and
// sampler windows, which are the indices within the bound tables.
struct DrawConstants {
  std::uint32_t views_2d[kFetchSlots];
  std::uint32_t views_3d[kFetchSlots];
  std::uint32_t views_cube[kFetchSlots];
  std::uint32_t samplers[kFetchSlots];
  std::uint32_t bool_constants[8];
  std::uint32_t loop_constants[32];
  std::uint32_t texcoord_swap;
  float inverse_width;
  float negative_inverse_height;
  float alpha_reference;
  std::uint32_t alpha_test;
  std::uint32_t normal_mode;
  std::uint32_t zero_2b8[2];
  std::uint32_t blend_mode;
  std::uint32_t quad_instanced;  // 4 in a quad-instanced draw
  std::uint32_t zero_2c8[2];
  float screen_transform[4];
  float depth_transform[2];
  float clip_plane_enabled;
  std::uint32_t zero_2ec;
  std::uint32_t clip_plane[4];
  std::uint32_t target_7e3;
  std::uint32_t zero_304[2];
  float inverse_scale;
};
static_assert(sizeof(DrawConstants) == 784);
static_assert(offsetof(DrawConstants, bool_constants) == 0x200);
static_assert(offsetof(DrawConstants, texcoord_swap) == 0x2A0);
static_assert(offsetof(DrawConstants, blend_mode) == 0x2C0);
static_assert(offsetof(DrawConstants, screen_transform) == 0x2D0);
static_assert(offsetof(DrawConstants, clip_plane) == 0x2F0);
static_assert(offsetof(DrawConstants, inverse_scale) == 0x30C);

// The draw's targets and declaration, from which the block's fields are made.
struct DrawConstantInputs {
  const GuestVertexDecl* declaration = nullptr;
  const GuestSurface* render_target = nullptr;
  const GuestSurface* depth_surface = nullptr;
  CapturedViewport viewport{};
  bool quad_instanced = false;
  bool no_alpha_test = false;  // tw_native_no_alphatest
};

// Fills every field after the four slot tables. A zero target size gives 0 for its inverses. An
// alpha test function that clip() cannot express is warned about (the first four times).
void FillDrawConstants(const DeviceBlockView& device, const DrawConstantInputs& inputs,
                       DrawConstants& constants);

// The alpha test as clip(alpha - reference): never passes with reference 2, greater is greater
// or equal to reference + 1/512; less, equal, less-or-equal and not-equal are drawn as greater or
// equal (inexpressible says so).
struct AlphaTest {
  bool enabled = false;
  float reference = 0;
  bool inexpressible = false;
};
AlphaTest AlphaTestOf(std::uint32_t color_control, float reference, bool no_alpha_test);

// The smaller scale of the bound targets, 1 when neither is bound.
std::uint32_t TargetScale(const GuestSurface* render_target, const GuestSurface* depth_surface);

// The pipeline's depth bias of a draw: the polygon offset that the mode control word enables for
// the draw's kind, on the depth surface's format. Without a depth surface both are 0. A NaN
// gives 0, a bias or slope past its range the range's end.
struct DepthBias {
  std::int32_t bias = 0;
  float slope = 0;
};
DepthBias DepthBiasFor(const DeviceBlockView& device, bool triangles,
                       const GuestSurface* depth_surface, std::uint32_t target_scale);

// The sampler key of a fetch constant (host-order words): the filter, address, anisotropy,
// border, LOD and bias fields, which are all that a sampler is made from.
std::uint64_t SamplerKeyOf(const std::array<std::uint32_t, 6>& fetch);
D3D12_SAMPLER_DESC SamplerDescOf(std::uint64_t key);

// One sampler heap index per distinct key, the sampler made there on first use. A full heap
// gives index 0 (the default sampler) and nothing is remembered. Called under the recording lock.
class SamplerCache {
 public:
  std::uint32_t IndexFor(RenderContext& context, std::uint64_t key);

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> indices_;
};
SamplerCache& Samplers();

// The vertex and pixel constants of the device block in the upload ring, byte-swapped to host
// order. A block equal to the one uploaded last in the same frame is not uploaded again.
class ConstantCache {
 public:
  // GPU addresses of the vertex and pixel constants; false when the ring has no room.
  bool Upload(RenderContext& context, const DeviceBlockView& device, std::uint32_t frame,
              std::uint64_t& vertex_constants, std::uint64_t& pixel_constants);

 private:
  bool valid_ = false;
  std::uint32_t frame_ = 0xFFFFFFFF;
  std::array<std::uint8_t, kConstantBlockSize> copies_[2]{};
  std::uint64_t addresses_[2] = {};
};
ConstantCache& ShaderConstants();

// The per-draw block of the draw recorded last, in the upload ring. A draw whose block equals it
// in the same frame binds that upload again, as the draws of a batch (the grid's cells) do:
// vkd3d binds the 64 KiB of the ring from a root constant buffer's address, and lavapipe's queue
// thread copies all of it for every draw whose bytes there differ from the draw before.
class DrawBlockCache {
 public:
  // The block's GPU address; nullopt when the ring has no room.
  std::optional<std::uint64_t> Upload(RenderContext& context, std::uint32_t frame,
                                      const DrawConstants& block);

 private:
  bool valid_ = false;
  std::uint32_t frame_ = 0xFFFFFFFF;
  DrawConstants copy_{};
  std::uint64_t address_ = 0;
};
DrawBlockCache& DrawBlocks();

// Root constant buffers start at multiples of 256 in the ring.
inline constexpr std::uint64_t kConstantBufferAlignment = 256;

}  // namespace tw::native
