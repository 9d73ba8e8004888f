// What Vulkan says of the physical device under a vkd3d device, for the tests that check what
// DXGI and the renderer report of that device.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"

extern "C" VkPhysicalDevice vkd3d_get_vk_physical_device(ID3D12Device* device);

namespace rex::test {

struct VulkanDeviceFacts {
  VkPhysicalDeviceProperties properties = {};
  std::uint64_t device_local_bytes = 0;  // the device-local heaps together
};

inline VulkanDeviceFacts VulkanFactsOf(ID3D12Device* device) {
  VulkanDeviceFacts facts;
  const VkPhysicalDevice physical = vkd3d_get_vk_physical_device(device);
  vkGetPhysicalDeviceProperties(physical, &facts.properties);
  VkPhysicalDeviceMemoryProperties memory = {};
  vkGetPhysicalDeviceMemoryProperties(physical, &memory);
  for (std::uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
    if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
      facts.device_local_bytes += memory.memoryHeaps[i].size;
    }
  }
  return facts;
}

}  // namespace rex::test
