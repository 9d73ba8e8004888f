// How wide the draw root signature's descriptor tables are, from what the device binds per
// shader stage: the whole view and sampler heaps where it binds them (the tables then cover
// the heaps and the draws' constants carry heap indices), else a window of each kind as wide
// as a range may be (the constants carry positions within the windows). Shader model 5.0
// shaders read the windows' first positions through the space-0 mirrors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "com_ptr.h"
#include "draw_constants.h"

namespace tw::native {

// What one descriptor range of the draw's view table and of its sampler table may cover, and
// what said so (for the health line).
struct BindingLimits {
  std::uint32_t views = 0;
  std::uint32_t samplers = 0;
  std::string source;
};

struct BindingLayout {
  bool whole_heap = false;
  // Positions the view table and the sampler table cover.
  std::uint32_t views = 0;
  std::uint32_t samplers = 0;
};

// Positions in a draw's view window: the null views that unbound slots read, then the textures.
inline constexpr std::uint32_t kWindowNull2D = 0;
inline constexpr std::uint32_t kWindowNull3D = 1;
inline constexpr std::uint32_t kWindowNullCube = 2;
inline constexpr std::uint32_t kWindowFirstTexture = 3;
// Position in a draw's sampler window of the default sampler that unbound slots read, then the
// textures' samplers.
inline constexpr std::uint32_t kWindowDefaultSampler = 0;
inline constexpr std::uint32_t kWindowFirstSampler = 1;
// A window never needs more than the null views and every fetch slot's view, or the default
// sampler and every fetch slot's sampler.
inline constexpr std::uint32_t kMaxWindowViews = kWindowFirstTexture + kFetchSlots;
inline constexpr std::uint32_t kMaxWindowSamplers = kWindowFirstSampler + kFetchSlots;

// The limits per range of a Vulkan driver's per-stage limits under vkd3d, which makes two
// bindings of each view range (an image and a texel buffer, both sampled images to Vulkan).
BindingLimits LimitsFromVulkan(std::uint32_t sampled_images, std::uint32_t samplers);
// The limits per range of a Direct3D 12 resource binding tier (1: 128 views and 16 samplers per
// stage; 2 and 3: the whole heaps).
BindingLimits LimitsFromTier(D3D12_RESOURCE_BINDING_TIER tier);
// The device's limits: its Vulkan driver's under vkd3d, else its binding tier.
BindingLimits DeviceBindingLimits(ID3D12Device* device);

// The layout for the limits and heaps; nullopt when a range binds too few for a draw's window
// (the null views and one texture, the default sampler and one more).
std::optional<BindingLayout> LayoutFor(const BindingLimits& limits, std::uint32_t view_heap_size,
                                       std::uint32_t sampler_heap_size);

// "windows of 16 views and 16 samplers" or "the whole heaps (32768 views, 256 samplers)".
std::string LayoutText(const BindingLayout& layout);

}  // namespace tw::native
