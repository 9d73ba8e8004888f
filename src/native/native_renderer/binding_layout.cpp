#include "binding_layout.h"

#include <fmt/format.h>

#include <algorithm>

#include "rex/ui/d3d12/stage_limits.h"

namespace tw::native {
namespace {

// The draw root signature's view table has four aliased ranges (2D, 3D, cube and the cache
// shaders' own space) and its sampler table two (the space-0 mirror and space 3); each counts
// against a stage's limits.
constexpr std::uint32_t kViewRanges = 4;
constexpr std::uint32_t kSamplerRanges = 2;
// vkd3d 1.2 binds each view range twice.
constexpr std::uint32_t kVkd3dBindingsPerViewRange = 2;
// Direct3D 12's per-stage limits of binding tier 1; tiers 2 and 3 bind the whole heaps.
constexpr std::uint32_t kTier1Views = 128;
constexpr std::uint32_t kTier1Samplers = 16;
constexpr std::uint32_t kTier2Views = 1000000;
constexpr std::uint32_t kTier2Samplers = 2048;

}  // namespace

BindingLimits LimitsFromVulkan(std::uint32_t sampled_images, std::uint32_t samplers) {
  return {sampled_images / (kViewRanges * kVkd3dBindingsPerViewRange), samplers / kSamplerRanges,
          fmt::format("the Vulkan device binds {} sampled images and {} samplers per stage",
                      sampled_images, samplers)};
}

BindingLimits LimitsFromTier(D3D12_RESOURCE_BINDING_TIER tier) {
  const bool tier_1 = tier == D3D12_RESOURCE_BINDING_TIER_1;
  return {(tier_1 ? kTier1Views : kTier2Views) / kViewRanges,
          (tier_1 ? kTier1Samplers : kTier2Samplers) / kSamplerRanges,
          fmt::format("resource binding tier {}", static_cast<int>(tier))};
}

BindingLimits DeviceBindingLimits(ID3D12Device* device) {
  if (const auto vulkan = rex::ui::d3d12::VulkanStageLimits(device)) {
    return LimitsFromVulkan(vulkan->sampled_images, vulkan->samplers);
  }
  D3D12_FEATURE_DATA_D3D12_OPTIONS options = {};
  if (FAILED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options)))) {
    options.ResourceBindingTier = D3D12_RESOURCE_BINDING_TIER_1;
  }
  return LimitsFromTier(options.ResourceBindingTier);
}

std::optional<BindingLayout> LayoutFor(const BindingLimits& limits, std::uint32_t view_heap_size,
                                       std::uint32_t sampler_heap_size) {
  if (limits.views >= view_heap_size && limits.samplers >= sampler_heap_size) {
    return BindingLayout{true, view_heap_size, sampler_heap_size};
  }
  if (limits.views < kWindowFirstTexture + 1 || limits.samplers < kWindowFirstSampler + 1) {
    return std::nullopt;
  }
  return BindingLayout{false, std::min(limits.views, kMaxWindowViews),
                       std::min(limits.samplers, kMaxWindowSamplers)};
}

std::string LayoutText(const BindingLayout& layout) {
  if (layout.whole_heap) {
    return fmt::format("the whole heaps ({} views, {} samplers)", layout.views, layout.samplers);
  }
  return fmt::format("windows of {} views and {} samplers", layout.views, layout.samplers);
}

}  // namespace tw::native
