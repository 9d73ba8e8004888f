// A Direct3D 12 descriptor heap with its index allocator: indices handed out from a free list
// (most recently freed first), then in order up to the capacity. Each index carries a write
// stamp that changes whenever a descriptor is written there and is 0 while none is live, so
// that what a draw copies out of the heap can be checked and its copies reused safely.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "com_ptr.h"

namespace tw::native {

// "No descriptor": what Allocate returns when the heap is full, and what Free ignores.
inline constexpr std::uint32_t kNoDescriptor = 0xFFFFFFFF;

// What a live descriptor is, as far as the draw's view tables tell them apart.
enum class DescriptorKind : std::uint8_t {
  kNone = 0,  // nothing live at the index
  kTexture2D,
  kTexture3D,
  kTextureCube,
  kOtherView,  // a view that no draw table takes (arrays, buffers)
  kSampler,
};

struct DescriptorHeap {
  ComPtr<ID3D12DescriptorHeap> heap;
  std::uint32_t capacity = 0;
  std::uint32_t increment = 0;
  std::uint32_t next = 0;
  std::vector<std::uint32_t> free_list;
  bool shader_visible = false;
  std::mutex mutex;
  D3D12_CPU_DESCRIPTOR_HANDLE cpu_start = {};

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

  // Records that a descriptor of the kind was just written at the index.
  void MarkWritten(std::uint32_t index, DescriptorKind kind);
  // Records that the index's owner gave it up: nothing may read it any more.
  void MarkDead(std::uint32_t index);
  // The index's write stamp: 0 while no live descriptor is there (or the index is outside the
  // heap), else a value that no other write to this heap had. Any thread.
  std::uint64_t Stamp(std::uint32_t index) const;
  static DescriptorKind KindOf(std::uint64_t stamp) {
    return static_cast<DescriptorKind>(stamp & 0xFF);
  }

  D3D12_CPU_DESCRIPTOR_HANDLE CpuHandle(std::uint32_t index) const {
    return {cpu_start.ptr + std::size_t{index} * increment};
  }

 private:
  std::unique_ptr<std::atomic<std::uint64_t>[]> stamps_;
  std::uint32_t stamp_count_ = 0;
  std::atomic<std::uint64_t> writes_{0};
};

// Creates a shader view at the heap index and stamps it: its kind comes from the description's
// dimension, or from the resource's without a description.
void WriteShaderView(ID3D12Device* device, DescriptorHeap& heap, ID3D12Resource* resource,
                     const D3D12_SHADER_RESOURCE_VIEW_DESC* desc, std::uint32_t index);
// Creates a sampler at the heap index and stamps it.
void WriteSampler(ID3D12Device* device, DescriptorHeap& heap, const D3D12_SAMPLER_DESC& desc,
                  std::uint32_t index);

}  // namespace tw::native
