// What the draw path's device tests share: a context on the device whose frame list is open,
// guest memory with a running kernel state (buffer headers in the virtual heap, data in the
// physical views), and a registry and capture record emptied around every test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "context_test_support.h"
#include "guest_memory_fixture.h"
#include "native_renderer/deferred_release.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/renderer_counters.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace tw::native::testing {

class DrawDeviceTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(memory_.Initialize());
    kernel_ = std::make_unique<rex::system::KernelState>(nullptr, &memory_, nullptr);
    ASSERT_TRUE(memory_.virtual_heap()->Alloc(0x10000, 0x10000, &headers_));
    ASSERT_TRUE(InitContext(context_));
    ClearRegistryAndCapture();
    CurrentFrameCounters() = {};
    OpenList();
  }
  void TearDown() override {
    context_.frame_list->Close();
    ClearRegistryAndCapture();
    DeferredRelease().ReleaseCompleted(~0ull);
    kernel_.reset();
    ContextTest::TearDown();
  }

  void OpenList() {
    ID3D12CommandAllocator* allocator = context_.slots[0].allocator.Get();
    ASSERT_TRUE(SUCCEEDED(allocator->Reset()));
    ASSERT_TRUE(SUCCEEDED(context_.frame_list->Reset(allocator, nullptr)));
  }

  static void ClearRegistryAndCapture() {
    ClearRegistry();
    for (std::uint32_t stream = 0; stream < kCapturedStreams; ++stream) {
      CaptureStreamSource(stream, 0, 0, 0);
    }
    CaptureIndices(0);
  }

  void Store32(std::uint32_t address, std::uint32_t value) {
    const std::uint32_t swapped = __builtin_bswap32(value);
    std::memcpy(memory_.TranslateVirtual(address), &swapped, 4);
  }
  void StorePhysical(std::uint32_t physical, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(memory_.TranslatePhysical(physical), bytes.data(), bytes.size());
  }

  // A registered buffer object whose data (size bytes) is at a physical address; index buffers
  // take their index size, vertex buffers a 32-bit swap.
  std::uint32_t RegisterGuestBuffer(std::uint8_t kind, std::uint32_t data, std::uint32_t size,
                                    bool index32 = false) {
    const std::uint32_t object = headers_ + 64 * next_header_++;
    if (kind == kIndexBuffer) {
      Store32(object, index32 ? 0x80000000u : 0);
      Store32(object + 24, data);
      Store32(object + 28, size);
    } else {
      Store32(object, 0);
      Store32(object + 24, data);
      Store32(object + 28, size | 2);
    }
    RegisterBuffer(object, kind);
    return object;
  }

  // The 32-bit indices at a GPU address of the context's current ring.
  std::vector<std::uint32_t> RingWords(std::uint64_t gpu_address, std::uint32_t count) {
    UploadRing& ring = CurrentUploadRing(context_);
    std::vector<std::uint32_t> words(count);
    std::memcpy(words.data(), ring.mapped + (gpu_address - ring.resource->GetGPUVirtualAddress()),
                4 * std::size_t{count});
    return words;
  }

  RenderContext context_;
  rex::memory::Memory memory_;
  std::unique_ptr<rex::system::KernelState> kernel_;
  std::uint32_t headers_ = 0;  // 64 KiB of guest memory for buffer headers
  std::uint32_t next_header_ = 0;
};

}  // namespace tw::native::testing
