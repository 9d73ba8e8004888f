// Helpers of the Direct3D 12 tests: one command list on the provider's queue, run to the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"
#include "rex/ui/d3d12/d3d12_provider.h"

// GoogleTest's HRESULT checks exist only on Windows.
#define EXPECT_D3D_OK(expression) EXPECT_TRUE(SUCCEEDED(expression)) << #expression
// The ASSERT form returns from the enclosing function, so it fits only functions that return void.
// The constructors below use the EXPECT form, because a constructor cannot return a value.
#define ASSERT_D3D_OK(expression) ASSERT_TRUE(SUCCEEDED(expression)) << #expression

namespace rex::ui::d3d12::testing {

// Records and runs work in rounds: the list is open from construction, the caller records through
// list(), and SubmitAndWait() leaves it open for the next round. The destructor releases without
// waiting, so submitted work must have finished by then. The provider is held by reference and
// must outlive the recorder.
class CommandRecorder {
 public:
  explicit CommandRecorder(D3D12Provider& provider) : provider_(provider) {
    ID3D12Device* device = provider.GetDevice();
    EXPECT_D3D_OK(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                 IID_ID3D12CommandAllocator,
                                                 reinterpret_cast<void**>(&allocator_)));
    EXPECT_D3D_OK(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_, nullptr,
                                            IID_ID3D12GraphicsCommandList,
                                            reinterpret_cast<void**>(&list_)));
    EXPECT_D3D_OK(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                      reinterpret_cast<void**>(&fence_)));
  }
  ~CommandRecorder() {
    fence_->Release();
    list_->Release();
    allocator_->Release();
  }

  ID3D12GraphicsCommandList* list() const { return list_; }

  // Closes the list, runs it and waits for it; the list is open again afterwards.
  void SubmitAndWait() {
    ASSERT_D3D_OK(list_->Close());
    ID3D12CommandList* lists[] = {list_};
    provider_.GetDirectQueue()->ExecuteCommandLists(1, lists);
    // Incrementing first makes the first signal 1, above the fence's initial 0. Each round waits
    // for a value of its own, which an earlier round cannot have reached.
    ASSERT_D3D_OK(provider_.GetDirectQueue()->Signal(fence_, ++value_));
    WaitForFenceValue(fence_, value_);
    ASSERT_EQ(fence_->GetCompletedValue(), value_);
    // An allocator may be reset only when the GPU has finished with its commands, hence after the
    // wait. The list then reopens on the emptied memory.
    ASSERT_D3D_OK(allocator_->Reset());
    ASSERT_D3D_OK(list_->Reset(allocator_, nullptr));
  }

 private:
  D3D12Provider& provider_;
  ID3D12CommandAllocator* allocator_ = nullptr;
  ID3D12GraphicsCommandList* list_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  std::uint64_t value_ = 0;
};

// A one-descriptor render-target-view heap with a view of the texture.
class RenderTargetView {
 public:
  RenderTargetView(ID3D12Device* device, ID3D12Resource* texture) {
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    desc.NumDescriptors = 1;
    EXPECT_D3D_OK(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                               reinterpret_cast<void**>(&heap_)));
    // The handle points into the heap, so it is valid only while this object lives.
    handle_ = GetCpuHandleForHeapStart(heap_);
    device->CreateRenderTargetView(texture, nullptr, handle_);
  }
  ~RenderTargetView() { heap_->Release(); }
  D3D12_CPU_DESCRIPTOR_HANDLE handle() const { return handle_; }

 private:
  ID3D12DescriptorHeap* heap_ = nullptr;
  D3D12_CPU_DESCRIPTOR_HANDLE handle_ = {};
};

}  // namespace rex::ui::d3d12::testing
