// How many descriptors of each kind one shader stage of a Direct3D 12 device's driver binds.
// Direct3D 12 reports a resource binding tier; vkd3d reports tier 3 whatever its Vulkan driver
// binds, and does not check a root signature against those limits: a layout past them overruns
// the driver's binding state. On this platform the Vulkan device under vkd3d answers.
#pragma once

#include <cstdint>
#include <optional>

#include "rex/ui/d3d12/d3d12_api.h"

namespace rex::ui::d3d12 {

struct StageDescriptorLimits {
  std::uint32_t sampled_images = 0;  // views and texel buffers
  std::uint32_t samplers = 0;
};

// The per-stage limits of the Vulkan physical device that vkd3d runs the device on; nullopt
// without a device or when vkd3d names no physical device for it.
std::optional<StageDescriptorLimits> VulkanStageLimits(ID3D12Device* device);

}  // namespace rex::ui::d3d12
