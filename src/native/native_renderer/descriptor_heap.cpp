/*
 * Hands out the slots of one descriptor heap and keeps a stamp per slot that tells a written slot
 * from a dead one. WriteShaderView and WriteSampler create the descriptor and then stamp its slot,
 * while Free and MarkDead set the stamp to 0. The mutex guards the allocation state; the stamps
 * are relaxed atomics used without it, so they impose no order on other memory.
 */
#include "descriptor_heap.h"

namespace tw::native {
namespace {

DescriptorKind KindOfView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc) {
  // A description decides the kind even for a null resource, so a null 2D view still counts as a
  // 2D texture.
  if (desc) {
    switch (desc->ViewDimension) {
      case D3D12_SRV_DIMENSION_TEXTURE2D:
        return DescriptorKind::kTexture2D;
      case D3D12_SRV_DIMENSION_TEXTURE3D:
        return DescriptorKind::kTexture3D;
      case D3D12_SRV_DIMENSION_TEXTURECUBE:
        return DescriptorKind::kTextureCube;
      default:
        return DescriptorKind::kOtherView;
    }
  }
  if (!resource) return DescriptorKind::kOtherView;
  // A view without a description sees the whole resource as it is.
  const D3D12_RESOURCE_DESC resource_desc = rex::ui::d3d12::GetResourceDesc(resource);
  // A 2D texture with several layers is seen as an array without a description, so it falls
  // through to kOtherView.
  if (resource_desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D &&
      resource_desc.DepthOrArraySize == 1) {
    return DescriptorKind::kTexture2D;
  }
  if (resource_desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D) {
    return DescriptorKind::kTexture3D;
  }
  return DescriptorKind::kOtherView;
}

}  // namespace

bool DescriptorHeap::Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                            std::uint32_t count, bool visible_to_shaders) {
  heap.Reset();
  {
    // Indices of the old heap mean nothing in the new one.
    std::lock_guard lock(mutex);
    // With capacity 0 Allocate returns kNoDescriptor, and it stays that way if creating the heap
    // fails.
    capacity = 0;
    next = 0;
    free_list.clear();
  }
  stamps_.reset();
  stamp_count_ = 0;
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
  increment = device->GetDescriptorHandleIncrementSize(type);
  shader_visible = visible_to_shaders;
  // The array is value-initialized, so each slot starts with stamp 0, the same as a dead one.
  stamps_ = std::make_unique<std::atomic<std::uint64_t>[]>(count);
  stamp_count_ = count;
  std::lock_guard lock(mutex);
  // Set last, so that no index is handed out before the heap, its handles and the stamps exist.
  capacity = count;
  return true;
}

std::uint32_t DescriptorHeap::Allocate() {
  std::lock_guard lock(mutex);
  // The index freed last is reused first: after freeing 3 and then 5, the next call returns 5.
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
  // An index at or above next was not handed out from this heap and is ignored. The free list is
  // not searched for duplicates, so an owner must give its index back only once.
  if (index >= next) return;
  MarkDead(index);
  free_list.push_back(index);
}

std::uint32_t DescriptorHeap::InUse() {
  std::lock_guard lock(mutex);
  return next - static_cast<std::uint32_t>(free_list.size());
}

void DescriptorHeap::MarkWritten(std::uint32_t index, DescriptorKind kind) {
  if (index >= stamp_count_) return;
  // The write count sits above the low 8 bits, which hold the kind: the third write gives 0x300
  // plus the kind. Counting from 1 keeps a written stamp from being 0, and rewriting a slot
  // changes its stamp even when the kind is the same.
  stamps_[index].store(
      (writes_.fetch_add(1, std::memory_order_relaxed) + 1) << 8 | static_cast<std::uint64_t>(kind),
      std::memory_order_relaxed);
}

void DescriptorHeap::MarkDead(std::uint32_t index) {
  if (index < stamp_count_) stamps_[index].store(0, std::memory_order_relaxed);
}

std::uint64_t DescriptorHeap::Stamp(std::uint32_t index) const {
  return index < stamp_count_ ? stamps_[index].load(std::memory_order_relaxed) : 0;
}

void WriteShaderView(ID3D12Device* device, DescriptorHeap& heap, ID3D12Resource* resource,
                     const D3D12_SHADER_RESOURCE_VIEW_DESC* desc, std::uint32_t index) {
  device->CreateShaderResourceView(resource, desc, heap.CpuHandle(index));
  heap.MarkWritten(index, KindOfView(resource, desc));
}

void WriteSampler(ID3D12Device* device, DescriptorHeap& heap, const D3D12_SAMPLER_DESC& desc,
                  std::uint32_t index) {
  device->CreateSampler(&desc, heap.CpuHandle(index));
  heap.MarkWritten(index, DescriptorKind::kSampler);
}

}  // namespace tw::native
