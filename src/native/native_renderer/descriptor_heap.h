// A Direct3D 12 descriptor heap with its index allocator: indices handed out from a free list
// (most recently freed first), then in order up to the capacity.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "com_ptr.h"

namespace tw::native {

// "No descriptor": what Allocate returns when the heap is full, and what Free ignores.
inline constexpr std::uint32_t kNoDescriptor = 0xFFFFFFFF;

struct DescriptorHeap {
  ComPtr<ID3D12DescriptorHeap> heap;
  std::uint32_t capacity = 0;
  std::uint32_t increment = 0;
  std::uint32_t next = 0;
  std::vector<std::uint32_t> free_list;
  bool shader_visible = false;
  std::mutex mutex;
  D3D12_CPU_DESCRIPTOR_HANDLE cpu_start = {};
  D3D12_GPU_DESCRIPTOR_HANDLE gpu_start = {};

  // Replaces the heap with a new one of the type and count, with every index free again; false
  // (nothing logged) when the device cannot create it.
  bool Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t count,
              bool visible_to_shaders);
  // An index below the capacity, or kNoDescriptor when every index is handed out.
  std::uint32_t Allocate();
  // Gives an index back for reuse at once; kNoDescriptor and indices outside the heap are
  // ignored. A descriptor the GPU may still read goes back through DeferViewRelease instead.
  void Free(std::uint32_t index);
  // Indices handed out and not given back.
  std::uint32_t InUse();

  D3D12_CPU_DESCRIPTOR_HANDLE CpuHandle(std::uint32_t index) const {
    return {cpu_start.ptr + std::size_t{index} * increment};
  }
  // Shader-visible heaps only.
  D3D12_GPU_DESCRIPTOR_HANDLE GpuHandle(std::uint32_t index) const {
    return {gpu_start.ptr + std::uint64_t{index} * increment};
  }
};

}  // namespace tw::native
