// The fence-gated release of what the GPU may still use: Direct3D objects and shader-visible
// descriptors handed over while a frame is recorded are kept until the fence has passed that
// frame's value, then released (objects) or given back to their heap (descriptors).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "com_ptr.h"
#include "descriptor_heap.h"

namespace tw::native {

struct RetiredObject {
  // Released once the fence has reached this value.
  std::uint64_t fence_value = 0;
  ComPtr<ID3D12Object> object;
  // Gets the index back; null when the entry holds no descriptor.
  DescriptorHeap* heap = nullptr;
  std::uint32_t index = kNoDescriptor;
};

class DeferredReleaseQueue {
 public:
  // Appends the entry, keyed by the fence value, taking its object out of the argument.
  void Push(std::uint64_t fence_value, RetiredObject&& entry);
  // Releases every entry whose fence value the completed value has reached, in the order they
  // were pushed (the others keep theirs), and counts each released object as freed; returns the
  // number of objects released.
  std::uint32_t ReleaseCompleted(std::uint64_t completed_value);
  // Entries still waiting for their fence.
  std::size_t Waiting();

 private:
  std::mutex mutex_;
  std::vector<RetiredObject> entries_;
};

// The process's queue: created on first use and never destroyed, so that objects destroyed at
// exit can still hand things to it (entries left at exit are never released).
DeferredReleaseQueue& DeferredRelease();

// Gives a shader-view heap index back once the frame now being recorded has passed the fence;
// kNoDescriptor does nothing.
void DeferViewRelease(std::uint32_t index);
// Takes the resource out of the reference (leaving it empty) and releases it once the frame now
// being recorded has passed the fence; an empty reference does nothing. Counts it as retired.
void DeferResourceRelease(ComPtr<ID3D12Resource>& resource);

}  // namespace tw::native
