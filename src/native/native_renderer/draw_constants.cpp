/*
 * Turns the guest's device block, fetch words and bound surfaces into what a host draw takes: the
 * shader constant block, the depth bias, samplers and the GPU addresses of uploaded constants.
 * FillDrawConstants and DepthBiasFor read the block through DeviceBlockView and keep no results of
 * their own. The three file-wide caches do: the two for constants hold upload ring addresses and
 * so count for one frame number only, while sampler indices outlast the frame.
 */
#include "draw_constants.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "../message_budget.h"
#include "guest_memory.h"
#include "guest_records.h"
#include "pipeline_key.h"
#include "process_reset.h"
#include "registry.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "rex/core_log.h"
#include "rex/memory/byte_order.h"

namespace tw::native {
namespace {

// Used when the device address is 0 or its range does not resolve, so that readers need no null
// check and get 0 for each word.
constexpr std::uint8_t kZeroDeviceBlock[kDeviceBlockReadSize] = {};

MessageBudget alpha_warnings_left{4};

SamplerCache sampler_cache;
ConstantCache constant_cache;
DrawBlockCache draw_block_cache;
// The samplers' indices name the context's heap, the constants and the draw block its upload
// ring.
const tarnwell::ProcessStateReset reset_caches([] {
  sampler_cache = {};
  constant_cache = {};
  draw_block_cache = {};
});

// Alpha test functions of the colour control word (bits 0 to 2) and its enable bit.
constexpr std::uint32_t kAlphaTestEnable = 1u << 3;
enum : std::uint32_t {
  kAlphaNever = 0,
  kAlphaGreater = 4,
  kAlphaGreaterEqual = 6,
  kAlphaAlways = 7
};

// The 7e3 float colour format: all six low bits of the guest format.
constexpr std::uint32_t kFormat7e3 = 63;

// numerator / size, and 0 (not a sign-carrying zero or an infinity) for a zero size.
float Inverse(std::uint32_t size, float numerator) {
  return size == 0 ? 0.0f : numerator / static_cast<float>(size);
}

// A float as a pipeline may take it: NaN is 0, and anything beyond the float range its end.
float FiniteOrClamped(float value) {
  // NaN is dealt with first because std::clamp cannot order it; an infinity becomes the largest
  // float of its sign.
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
}

D3D12_TEXTURE_ADDRESS_MODE AddressModeOf(std::uint32_t clamp) {
  switch (clamp) {
    case 0:
      return D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    case 1:
      return D3D12_TEXTURE_ADDRESS_MODE_MIRROR;
    case 6:
    case 7:
      return D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    default:
      return D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  }
}

// `count` must stay below 64, or the shift is undefined. Bits(0x34, 2, 3) shifts 0x34 down to 0xD
// and keeps its low three bits, 5.
std::uint64_t Bits(std::uint64_t value, unsigned first, unsigned count) {
  return (value >> first) & ((std::uint64_t{1} << count) - 1);
}

}  // namespace

// The offset is not checked: it must leave four bytes within the kDeviceBlockReadSize that
// CurrentDeviceBlock asks for.
std::uint32_t DeviceBlockView::Word(std::uint32_t offset) const {
  return LoadGuestWord(bytes_ + offset);
}

float DeviceBlockView::Float(std::uint32_t offset) const {
  return std::bit_cast<float>(Word(offset));
}

DeviceBlockView CurrentDeviceBlock() {
  const std::uint32_t address = DeviceBlockAddress();
  const std::uint8_t* host = address ? GuestRange(address, kDeviceBlockReadSize) : nullptr;
  return DeviceBlockView(host ? host : kZeroDeviceBlock);
}

AlphaTest AlphaTestOf(std::uint32_t color_control, float reference, bool no_alpha_test) {
  if ((color_control & kAlphaTestEnable) == 0 || no_alpha_test) return {};
  // The test is clip(alpha - reference), so each function is recast as greater-or-equal. Never
  // takes 2.0, above any alpha from 0 to 1. Greater adds 1/512, about half an 8-bit step: a
  // reference of 128/255 (0.5020) becomes 0.5039, which 128/255 fails and 129/255 (0.5059) passes.
  // Functions 1, 2, 3 and 5 keep the plain reference and are flagged.
  switch (color_control & 7) {
    case kAlphaNever:
      return {true, 2.0f, false};
    case kAlphaGreater:
      return {true, reference + 1.0f / 512.0f, false};
    case kAlphaGreaterEqual:
      return {true, reference, false};
    case kAlphaAlways:
      return {};
    default:
      return {true, reference, true};
  }
}

std::uint32_t TargetScale(const GuestSurface* render_target, const GuestSurface* depth_surface) {
  // 0 stands for no surface seen yet. The smaller scale wins, so 2 and 1 give 1, and the final max
  // keeps the result fit to divide by.
  std::uint32_t scale = 0;
  for (const GuestSurface* surface : {render_target, depth_surface}) {
    if (surface && (scale == 0 || surface->scale < scale)) scale = surface->scale;
  }
  return std::max(scale, 1u);
}

void FillDrawConstants(const DeviceBlockView& device, const DrawConstantInputs& inputs,
                       DrawConstants& constants) {
  for (std::uint32_t i = 0; i < 8; ++i) {
    constants.bool_constants[i] = device.Word(kBoolConstantsOffset + 4 * i);
  }
  for (std::uint32_t i = 0; i < 32; ++i) {
    constants.loop_constants[i] = device.Word(kLoopConstantsOffset + 4 * i);
  }
  const GuestVertexDecl* declaration = inputs.declaration;
  constants.texcoord_swap = declaration ? declaration->texcoord_swap : 0;
  constants.normal_mode = declaration ? declaration->normal_mode : 0;
  constants.blend_mode = declaration ? declaration->blend_mode : 0;

  // The depth surface gives the size only when no colour target is bound; with neither, the size
  // is 0 and so are the factors made from it.
  const GuestSurface* sized = inputs.render_target ? inputs.render_target : inputs.depth_surface;
  const std::uint32_t width = sized ? sized->width : 0;
  const std::uint32_t height = sized ? sized->height : 0;
  constants.inverse_width = Inverse(width, 1.0f);
  constants.negative_inverse_height = Inverse(height, -1.0f);

  const AlphaTest alpha = AlphaTestOf(device.Word(kColorControlOffset),
                                      device.Float(kAlphaReferenceOffset), inputs.no_alpha_test);
  if (alpha.inexpressible && TakeBudget(alpha_warnings_left)) {
    rex::corelog::Warning(
        "Native renderer: alpha test function {} not expressible as clip(alpha - ref), using "
        "gequal",
        device.Word(kColorControlOffset) & 7);
  }
  constants.alpha_test = alpha.enabled ? 1 : 0;
  // A disabled test stores 0, so a guest reference that has no effect cannot make the block differ
  // and cost DrawBlockCache an upload.
  constants.alpha_reference = alpha.enabled ? alpha.reference : 0.0f;

  // The zero words are written as well, because DrawBlockCache compares and uploads the block byte
  // for byte.
  std::fill_n(constants.zero_2b8, 2, 0u);
  constants.quad_instanced = inputs.quad_instanced ? 4 : 0;
  std::fill_n(constants.zero_2c8, 2, 0u);

  // Two scales, then two offsets. If any of the low six bits is set, positions stay as they are.
  // Otherwise pixels become clip space: on a 1280 by 720 target, x = 640 gives 640 * 2 / 1280 - 1
  // = 0, and y = 0 gives 1, the top edge.
  if ((device.Word(kVertexTransformOffset) & 0x3F) != 0) {
    constants.screen_transform[0] = 1.0f;
    constants.screen_transform[1] = 1.0f;
    constants.screen_transform[2] = 0.0f;
    constants.screen_transform[3] = 0.0f;
  } else {
    constants.screen_transform[0] = Inverse(width, 2.0f);
    constants.screen_transform[1] = Inverse(height, -2.0f);
    constants.screen_transform[2] = -1.0f;
    constants.screen_transform[3] = 1.0f;
  }
  const CapturedViewport& viewport = inputs.viewport;
  // Scale and offset again: an inverted viewport maps z to 1 - z, so 0.25 becomes 0.75. A viewport
  // not marked valid counts as upright.
  const bool inverted_depth = viewport.valid && viewport.min_z > viewport.max_z;
  constants.depth_transform[0] = inverted_depth ? -1.0f : 1.0f;
  constants.depth_transform[1] = inverted_depth ? 1.0f : 0.0f;

  const std::uint32_t clip_control = device.Word(kClipControlOffset);
  // Bit 16 overrules bit 0: 0x1 turns the plane on, while 0x10001 leaves it off and its words
  // zero.
  const bool clip_plane = (clip_control & 1) != 0 && (clip_control & (1u << 16)) == 0;
  constants.clip_plane_enabled = clip_plane ? 1.0f : 0.0f;
  constants.zero_2ec = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    constants.clip_plane[i] = clip_plane ? device.Word(kClipPlaneOffset + 4 * i) : 0;
  }
  constants.target_7e3 =
      inputs.render_target && (inputs.render_target->guest_format & 0x3F) == kFormat7e3 ? 1 : 0;
  std::fill_n(constants.zero_304, 2, 0u);
  constants.inverse_scale =
      1.0f / static_cast<float>(TargetScale(inputs.render_target, inputs.depth_surface));
}

DepthBias DepthBiasFor(const DeviceBlockView& device, bool triangles,
                       const GuestSurface* depth_surface, std::uint32_t target_scale) {
  if (!depth_surface) return {};
  const std::uint32_t mode = device.Word(kModeControlOffset);
  float scale = 0.0f;
  float offset = 0.0f;
  // A pipeline has one bias for both faces, so one pair must be picked. Bit 11 selects the front
  // pair unless bit 0 is set; bit 12 selects the back pair unless bit 1 is set, and only if the
  // front gave 0 and 0. Thus 0x1800 tries the front first, and 0x1801 goes straight to the back.
  if (triangles) {
    if ((mode & 0x801) == 0x800) {
      scale = device.Float(kPolygonOffsetFrontOffset);
      offset = device.Float(kPolygonOffsetFrontOffset + 4);
    }
    if ((mode & (1u << 12)) != 0 && (mode & 2) == 0 && scale == 0.0f && offset == 0.0f) {
      scale = device.Float(kPolygonOffsetBackOffset);
      offset = device.Float(kPolygonOffsetBackOffset + 4);
    }
  } else if ((mode & (1u << 13)) != 0) {
    scale = device.Float(kPolygonOffsetFrontOffset);
    offset = device.Float(kPolygonOffsetFrontOffset + 4);
  }
  // Depth changes half as much per pixel when the resolution doubles, so the factor grows with the
  // target's scale to make up for it: a guest scale of 32 at target scale 2 gives 32 * 0.0625 * 2
  // = 4.
  const float slope = scale * 0.0625f * static_cast<float>(std::max(target_scale, 1u));
  return {DepthBiasOf(offset, depth_surface->guest_format), FiniteOrClamped(slope)};
}

// Packs just the fields that SamplerDescOf reads into 38 bits, so fetches that differ elsewhere
// share one sampler. Filters start at bit 0, address modes at 6, border at 15, anisotropy at 17,
// levels at 20 and bias at 28; both functions must agree on these positions.
std::uint64_t SamplerKeyOf(const std::array<std::uint32_t, 6>& fetch) {
  const std::uint64_t u = fetch[0], v = fetch[3], w = fetch[4], x = fetch[5];
  return Bits(v, 19, 6) | Bits(u, 10, 9) << 6 | Bits(x, 0, 2) << 15 | Bits(v, 25, 3) << 17 |
         Bits(w, 2, 8) << 20 | Bits(w, 12, 10) << 28;
}

D3D12_SAMPLER_DESC SamplerDescOf(std::uint64_t key) {
  D3D12_SAMPLER_DESC desc = {};
  const std::uint64_t mag = Bits(key, 0, 2), min = Bits(key, 2, 2), mip = Bits(key, 4, 2);
  unsigned filter = 0;
  // The sums follow D3D12_FILTER's bits: linear min, mag and mip give 0x10 + 0x4 + 0x1 = 0x15. A
  // mip value of 2 stays at point here and pins MaxLOD to MinLOD below.
  if (min != 0) filter += 0x10;
  if (mag != 0) filter += 0x4;
  if (mip == 1) filter += 0x1;
  const std::uint64_t anisotropy = Bits(key, 17, 3);
  // Values 1 to 5 become a maximum anisotropy of 1, 2, 4, 8 or 16 and replace the filter chosen
  // above; other values keep it.
  if (anisotropy >= 1 && anisotropy <= 5) {
    filter = D3D12_FILTER_ANISOTROPIC;
    desc.MaxAnisotropy = 1u << (anisotropy - 1);
  }
  desc.Filter = static_cast<D3D12_FILTER>(filter);
  desc.AddressU = AddressModeOf(static_cast<std::uint32_t>(Bits(key, 6, 3)));
  desc.AddressV = AddressModeOf(static_cast<std::uint32_t>(Bits(key, 9, 3)));
  desc.AddressW = AddressModeOf(static_cast<std::uint32_t>(Bits(key, 12, 3)));
  // Shifting the ten-bit field to the top and back down extends its sign: 0x3F0 becomes -16, a
  // bias of -0.5 levels.
  const auto bias = static_cast<std::int32_t>(Bits(key, 28, 10) << 22) >> 22;
  desc.MipLODBias = static_cast<float>(bias) / 32.0f;
  desc.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
  const float border = Bits(key, 15, 2) != 0 ? 1.0f : 0.0f;
  std::fill_n(desc.BorderColor, 4, border);
  desc.MinLOD = static_cast<float>(Bits(key, 20, 4));
  desc.MaxLOD = static_cast<float>(mip == 2 ? Bits(key, 20, 4) : Bits(key, 24, 4));
  return desc;
}

SamplerCache& Samplers() { return sampler_cache; }
ConstantCache& ShaderConstants() { return constant_cache; }
DrawBlockCache& DrawBlocks() { return draw_block_cache; }

std::uint32_t SamplerCache::IndexFor(RenderContext& context, std::uint64_t key) {
  if (const auto found = indices_.find(key); found != indices_.end()) return found->second;
  const std::uint32_t index = context.sampler_heap.Allocate();
  // A full heap yields index 0 and nothing is cached, so a later call with the same key tries
  // again.
  if (index == kNoDescriptor) return 0;
  const D3D12_SAMPLER_DESC desc = SamplerDescOf(key);
  WriteSampler(context.device.Get(), context.sampler_heap, desc, index);
  indices_.emplace(key, index);
  return index;
}

bool ConstantCache::Upload(RenderContext& context, const DeviceBlockView& device,
                           std::uint32_t frame, std::uint64_t& vertex_constants,
                           std::uint64_t& pixel_constants) {
  if (frame != frame_) {
    valid_ = false;
    frame_ = frame;
  }
  FrameCounters& counters = CurrentFrameCounters();
  UploadRing& ring = CurrentUploadRing(context);
  const std::uint32_t offsets[2] = {kVertexConstantsOffset, kPixelConstantsOffset};
  for (int bank = 0; bank < 2; ++bank) {
    const std::uint8_t* guest = device.Bytes(offsets[bank]);
    // Compares the guest's bytes as they lie, which is why copies_ keeps the unswapped form. A
    // draw that changed only its pixel constants uploads that bank and keeps the vertex address.
    if (valid_ && std::memcmp(guest, copies_[bank].data(), kConstantBlockSize) == 0) {
      ++counters.constant_banks_reused;
      continue;
    }
    const std::optional<std::uint64_t> offset =
        ring.Allocate(kConstantBlockSize, kConstantBufferAlignment);
    // Each copy stays paired with its address, so a valid cache stays valid; one not yet valid
    // in this frame stays invalid and the next draw uploads both.
    if (!offset) return false;
    rex::memory::copy_and_swap_32_unaligned(ring.mapped + *offset, guest, kConstantBlockSize / 4);
    std::memcpy(copies_[bank].data(), guest, kConstantBlockSize);
    addresses_[bank] = ring.resource->GetGPUVirtualAddress() + *offset;
    counters.bytes_uploaded += kConstantBlockSize;
    ++counters.constant_banks_uploaded;
  }
  valid_ = true;
  vertex_constants = addresses_[0];
  pixel_constants = addresses_[1];
  return true;
}

std::optional<std::uint64_t> DrawBlockCache::Upload(RenderContext& context, std::uint32_t frame,
                                                    const DrawConstants& block) {
  if (valid_ && frame == frame_ && std::memcmp(&block, &copy_, sizeof(block)) == 0) {
    return address_;
  }
  UploadRing& ring = CurrentUploadRing(context);
  const std::optional<std::uint64_t> offset =
      ring.Allocate(sizeof(DrawConstants), kConstantBufferAlignment);
  // A failed allocation leaves the cached block and its address paired as they were.
  if (!offset) return std::nullopt;
  std::memcpy(ring.mapped + *offset, &block, sizeof(block));
  CurrentFrameCounters().bytes_uploaded += sizeof(DrawConstants);
  valid_ = true;
  frame_ = frame;
  copy_ = block;
  address_ = ring.resource->GetGPUVirtualAddress() + *offset;
  return address_;
}

}  // namespace tw::native
