/*
 * Checks how a descriptor heap hands out and takes back indices on a real device: the order of
 * allocation, the end of its capacity, a second creation over the first, and use from several
 * threads. Exhaustion comes back as kNoDescriptor, so the tests allocate past the end on purpose
 * and compare whole sequences of indices.
 */
#include "native_renderer/descriptor_heap.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "context_test_support.h"
#include "device_fault.h"

namespace tw::native {
namespace {

using testing::ContextTest;

std::vector<std::uint32_t> AllocateAll(DescriptorHeap& heap, int count) {
  std::vector<std::uint32_t> indices;
  for (int i = 0; i < count; ++i) indices.push_back(heap.Allocate());
  return indices;
}

TEST_F(ContextTest, IndicesComeInOrderThenMostRecentlyFreedFirstAndNeverPastTheCapacity) {
  DescriptorHeap heap;
  ASSERT_TRUE(heap.Create(device(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, true));
  EXPECT_EQ(AllocateAll(heap, 6),
            (std::vector<std::uint32_t>{0, 1, 2, 3, kNoDescriptor, kNoDescriptor}));
  EXPECT_EQ(heap.InUse(), 4u);

  // Index 4 equals the capacity, so it is the first one past the end. Had any of the three invalid
  // values reached the free list, InUse would drop below 4 - 2 = 2.
  heap.Free(1);
  heap.Free(3);
  heap.Free(kNoDescriptor);
  heap.Free(4);
  heap.Free(1000);
  EXPECT_EQ(heap.InUse(), 2u) << "only indices the heap handed out come back";
  EXPECT_EQ(AllocateAll(heap, 3), (std::vector<std::uint32_t>{3, 1, kNoDescriptor}));
}

TEST_F(ContextTest, TheLastDescriptorOfTheViewAndRenderTargetHeapsIsTheCapacityMinusOne) {
  const struct {
    D3D12_DESCRIPTOR_HEAP_TYPE type;
    std::uint32_t capacity;
    bool shader_visible;
  } cases[] = {
      {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 32768, true},
      {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 512, false},
  };
  for (const auto& c : cases) {
    DescriptorHeap heap;
    ASSERT_TRUE(heap.Create(device(), c.type, c.capacity, c.shader_visible));
    std::uint32_t last = kNoDescriptor;
    for (std::uint32_t i = 0; i < c.capacity; ++i) last = heap.Allocate();
    EXPECT_EQ(last, c.capacity - 1);
    EXPECT_EQ(heap.Allocate(), kNoDescriptor) << "descriptor " << c.capacity + 1;
  }
}

TEST_F(ContextTest, CreatingAHeapAgainStartsItsIndicesAfresh) {
  DescriptorHeap heap;
  ASSERT_TRUE(heap.Create(device(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 8, false));
  AllocateAll(heap, 8);
  heap.Free(7);
  // In a heap of two, the freed 7 or a next index of 8 left from the first creation would lie past
  // the end.
  ASSERT_TRUE(heap.Create(device(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, false));
  EXPECT_EQ(AllocateAll(heap, 3), (std::vector<std::uint32_t>{0, 1, kNoDescriptor}))
      << "neither the old free list nor the old next index survive";

  {
    // The heap holds a working set of two descriptors at this point, so the checks after the block
    // show that a failed creation leaves nothing of it usable.
    testing::DeviceFault fault(device(), &ID3D12Device::CreateDescriptorHeap, 1);
    EXPECT_FALSE(heap.Create(device(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 8, false));
  }
  EXPECT_FALSE(heap.heap);
  EXPECT_EQ(heap.Allocate(), kNoDescriptor) << "a heap that failed has no indices";
}

TEST_F(ContextTest, ThreadsAllocatingAndFreingAtOnceNeverShareAnIndex) {
  DescriptorHeap heap;
  // A thread keeps one index per round and briefly holds a second: in its last round that is 499 +
  // 2 = 501, so no thread can run out.
  ASSERT_TRUE(heap.Create(device(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 8 * 501, true));
  std::vector<std::vector<std::uint32_t>> kept(8);
  std::vector<std::thread> threads;
  for (auto& indices : kept) {
    // The references stay valid because kept has its full size before the first thread starts, and
    // a thread appends to its own vector without a lock.
    threads.emplace_back([&heap, &indices] {
      for (int round = 0; round < 500; ++round) {
        const std::uint32_t a = heap.Allocate();
        const std::uint32_t b = heap.Allocate();
        heap.Free(a);
        indices.push_back(b);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::uint32_t> unique;
  for (const auto& indices : kept) unique.insert(indices.begin(), indices.end());
  // An index given to two threads would collapse in the set and leave fewer than 4,000.
  EXPECT_EQ(unique.size(), 8u * 500u);
  EXPECT_EQ(unique.count(kNoDescriptor), 0u);
  EXPECT_EQ(heap.InUse(), 8u * 500u);
}

}  // namespace
}  // namespace tw::native
