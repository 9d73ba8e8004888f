// The Direct3D 12 objects of the placeholder picture: one command list, a fence, and a
// render target that is cleared and copied into the presenter's guest output.
#pragma once

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"

namespace rex::ui::d3d12 {
class D3D12Provider;
}

namespace tw::native {

struct FrameOutput {
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* command_list = nullptr;
  ID3D12Fence* fence = nullptr;
  std::uint64_t last_signalled = 0;
  // The signal after the last placeholder failed with this: nothing marks it done.
  HRESULT signal_failure = S_OK;
  ID3D12DescriptorHeap* rtv_heap = nullptr;
  ID3D12Resource* target = nullptr;
  std::uint32_t target_state = 0;
  std::uint32_t target_width = 0;
  std::uint32_t target_height = 0;

  // The command objects, fence and view heap; false at the first failure.
  bool Create(ID3D12Device* device);
  // A target of that size with its view; false when it cannot be made.
  bool EnsureTarget(rex::ui::d3d12::D3D12Provider& provider, std::uint32_t width,
                    std::uint32_t height);
  // Waits for the last signalled work, then releases everything; after work whose signal failed,
  // signals once more first, and lets go of everything unreleased when the GPU may still run it.
  void Release(ID3D12CommandQueue* queue);
  // Waits for the last signalled work; true once it is done, false at once for work that nothing
  // marks done. Work that the GPU does not finish within the fence wait limit makes the device
  // count as lost (the loss is reported).
  bool WaitForGpu();
};

// The placeholder colour: a dark blue-grey.
inline constexpr float kPlaceholderColor[4] = {0.06f, 0.08f, 0.10f, 1.0f};

// Clears the target to the placeholder colour and copies it into the guest output (left in the
// pixel-shader-resource state); false when the target cannot be made, when the device is lost,
// and when the signal after the work fails (the device then counts as lost).
bool RecordPlaceholder(FrameOutput& output, rex::ui::d3d12::D3D12Provider& provider,
                       ID3D12Resource* guest_output);

}  // namespace tw::native
