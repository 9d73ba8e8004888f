#include "descriptor_heap.h"

namespace tw::native {

bool DescriptorHeap::Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                            std::uint32_t count, bool visible_to_shaders) {
  heap.Reset();
  {
    // Indices of the old heap mean nothing in the new one.
    std::lock_guard lock(mutex);
    capacity = 0;
    next = 0;
    free_list.clear();
  }
  D3D12_DESCRIPTOR_HEAP_DESC desc = {};
  desc.Type = type;
  desc.NumDescriptors = count;
  desc.Flags = visible_to_shaders ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE
                                  : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
  desc.NodeMask = 0;
  if (FAILED(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, &heap))) {
    heap.Reset();
    return false;
  }
  cpu_start = rex::ui::d3d12::GetCpuHandleForHeapStart(heap.Get());
  gpu_start = visible_to_shaders ? rex::ui::d3d12::GetGpuHandleForHeapStart(heap.Get())
                                 : D3D12_GPU_DESCRIPTOR_HANDLE{};
  increment = device->GetDescriptorHandleIncrementSize(type);
  shader_visible = visible_to_shaders;
  std::lock_guard lock(mutex);
  capacity = count;
  return true;
}

std::uint32_t DescriptorHeap::Allocate() {
  std::lock_guard lock(mutex);
  if (!free_list.empty()) {
    const std::uint32_t index = free_list.back();
    free_list.pop_back();
    return index;
  }
  if (next < capacity) return next++;
  return kNoDescriptor;
}

void DescriptorHeap::Free(std::uint32_t index) {
  std::lock_guard lock(mutex);
  if (index >= next) return;
  free_list.push_back(index);
}

std::uint32_t DescriptorHeap::InUse() {
  std::lock_guard lock(mutex);
  return next - static_cast<std::uint32_t>(free_list.size());
}

}  // namespace tw::native
