// A descriptor heap with no free index, for the tests of what a full heap costs.
#pragma once

#include <cstdint>
#include <vector>

#include "native_renderer/descriptor_heap.h"

namespace tw::native::testing {

// Takes every free index of the heap and gives them back when it goes.
struct HeapExhausted {
  explicit HeapExhausted(DescriptorHeap& heap) : heap(heap) {
    for (std::uint32_t i = heap.Allocate(); i != kNoDescriptor; i = heap.Allocate()) {
      taken.push_back(i);
    }
  }
  ~HeapExhausted() {
    for (const std::uint32_t index : taken) heap.Free(index);
  }
  HeapExhausted(const HeapExhausted&) = delete;
  HeapExhausted& operator=(const HeapExhausted&) = delete;

  // Gives back the index taken last, which the next allocation gets; returns it.
  std::uint32_t FreeLast() {
    const std::uint32_t index = taken.back();
    taken.pop_back();
    heap.Free(index);
    return index;
  }

  DescriptorHeap& heap;
  std::vector<std::uint32_t> taken;
};

}  // namespace tw::native::testing
