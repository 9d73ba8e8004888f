/*
 * Reads how many sampled images and samplers one shader stage may use, from the limits of the
 * Vulkan device behind a D3D12 device; a null device or a null Vulkan handle gives no value.
 */
#include "rex/ui/d3d12/stage_limits.h"

#include <vulkan/vulkan.h>

// vkd3d's own entry point (vkd3d.h cannot be included beside DirectX-Headers).
extern "C" VkPhysicalDevice vkd3d_get_vk_physical_device(ID3D12Device* device);

namespace rex::ui::d3d12 {

std::optional<StageDescriptorLimits> VulkanStageLimits(ID3D12Device* device) {
  if (!device) return std::nullopt;
  // Only a device made by vkd3d has a Vulkan physical device to hand out here.
  const VkPhysicalDevice physical = vkd3d_get_vk_physical_device(device);
  if (physical == VK_NULL_HANDLE) return std::nullopt;
  VkPhysicalDeviceProperties properties = {};
  vkGetPhysicalDeviceProperties(physical, &properties);
  return StageDescriptorLimits{properties.limits.maxPerStageDescriptorSampledImages,
                               properties.limits.maxPerStageDescriptorSamplers};
}

}  // namespace rex::ui::d3d12
