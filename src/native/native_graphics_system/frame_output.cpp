/*
 * Draws a plain one-colour picture on the GPU and copies it into the guest output, with a fence
 * that tells when the work is done. Create makes the command objects, RecordPlaceholder makes the
 * target on demand and submits one list per call, and Release takes everything down. One allocator
 * and one list serve every picture, so each call first waits for the previous one. last_signalled
 * and signal_failure carry that state between calls: the first is the newest fence value that was
 * queued, the second says that submitted work has no value to wait for.
 */
#include "frame_output.h"

#include "native_renderer.h"
#include "native_renderer/gpu_diagnostics.h"
#include "rex/core_log.h"
#include "rex/ui/d3d12/d3d12_provider.h"

namespace tw::native {
namespace {

using rex::ui::d3d12::ReleaseAndClear;
using rex::ui::d3d12::Transition;

// CopyResource needs source and destination of equal size and compatible format, so the guest
// output must match this size and the target's 10-bit format.
constexpr std::uint32_t kPlaceholderWidth = 1280;
constexpr std::uint32_t kPlaceholderHeight = 720;

}  // namespace

// Stops at the first failure and leaves the objects made so far in their members, where Release
// can still drop them.
bool FrameOutput::Create(ID3D12Device* device) {
  ReleaseAndClear(allocator);
  if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                            IID_ID3D12CommandAllocator,
                                            reinterpret_cast<void**>(&allocator)))) {
    return false;
  }
  ReleaseAndClear(command_list);
  // A new command list is open for recording. It is closed here because RecordPlaceholder begins
  // with Reset, which fails on an open list.
  if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                       IID_ID3D12GraphicsCommandList,
                                       reinterpret_cast<void**>(&command_list))) ||
      FAILED(command_list->Close())) {
    return false;
  }
  ReleaseAndClear(fence);
  // The fence starts at 0, the same as the initial last_signalled, so a wait before the first
  // submission returns at once.
  if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                 reinterpret_cast<void**>(&fence)))) {
    return false;
  }
  ReleaseAndClear(rtv_heap);
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
  heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  heap_desc.NumDescriptors = 1;
  return SUCCEEDED(device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                                reinterpret_cast<void**>(&rtv_heap)));
}

// signal_failure is tested first because last_signalled would then belong to older work, and
// reaching it would say nothing about the latest list. Without a fence nothing can have been
// submitted, so the wait succeeds and Release also works after a Create that failed early.
bool FrameOutput::WaitForGpu() {
  if (FAILED(signal_failure)) return false;
  if (!fence || rex::ui::d3d12::WaitForFenceValue(fence, last_signalled) ==
                    rex::ui::d3d12::FenceWait::kReached) {
    return true;
  }
  LogDeviceRemoval();
  return false;
}

bool FrameOutput::EnsureTarget(rex::ui::d3d12::D3D12Provider& provider, std::uint32_t width,
                               std::uint32_t height) {
  if (target && target_width == width && target_height == height) return true;
  // The last list may still be reading the old target, which must not be released before the GPU
  // is done with it.
  if (!WaitForGpu()) return false;
  ReleaseAndClear(target);
  const D3D12_HEAP_PROPERTIES heap = rex::ui::d3d12::HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::TextureDesc(
      D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, 1, DXGI_FORMAT_R10G10B10A2_UNORM,
      D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  D3D12_CLEAR_VALUE clear = {};
  clear.Format = DXGI_FORMAT_R10G10B10A2_UNORM;
  ID3D12Device* device = provider.GetDevice();
  if (FAILED(device->CreateCommittedResource(
          &heap, provider.GetHeapFlagCreateNotZeroed(), &desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
          &clear, IID_ID3D12Resource, reinterpret_cast<void**>(&target)))) {
    target = nullptr;
    return false;
  }
  // Records the state the resource was created in, so the first placeholder needs no barrier
  // before its clear.
  target_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  target_width = width;
  target_height = height;
  // The heap has a single slot, so the new view replaces that of the released target.
  device->CreateRenderTargetView(target, nullptr,
                                 rex::ui::d3d12::GetCpuHandleForHeapStart(rtv_heap));
  return true;
}

void FrameOutput::Release(ID3D12CommandQueue* queue) {
  // The signal goes after everything on the queue, the placeholder whose signal failed too.
  if (FAILED(signal_failure) && fence &&
      SUCCEEDED(
          rex::ui::d3d12::SignalAfterPrevious(queue, fence, last_signalled, last_signalled + 1))) {
    // If value 5 was the last one queued and the signal of 6 failed, 6 is queued again here and
    // covers the unmarked work. Clearing the failure lets WaitForGpu really wait for it instead of
    // giving up at once.
    ++last_signalled;
    signal_failure = S_OK;
  }
  if (!WaitForGpu()) {
    // What the GPU may still run uses is never released.
    rex::ui::d3d12::KeepAndClear(target);
    rex::ui::d3d12::KeepAndClear(rtv_heap);
    rex::ui::d3d12::KeepAndClear(fence);
    rex::ui::d3d12::KeepAndClear(command_list);
    rex::ui::d3d12::KeepAndClear(allocator);
    return;
  }
  ReleaseAndClear(target);
  ReleaseAndClear(rtv_heap);
  ReleaseAndClear(fence);
  ReleaseAndClear(command_list);
  ReleaseAndClear(allocator);
}

bool RecordPlaceholder(FrameOutput& output, rex::ui::d3d12::D3D12Provider& provider,
                       ID3D12Resource* guest_output) {
  // The second wait is needed because EnsureTarget returns without waiting when the target already
  // fits, and the allocator must not be reset while the GPU still runs its commands.
  if (DeviceLost() || !output.EnsureTarget(provider, kPlaceholderWidth, kPlaceholderHeight) ||
      !output.WaitForGpu()) {
    return false;
  }
  ID3D12GraphicsCommandList* list = output.command_list;
  if (FAILED(output.allocator->Reset()) || FAILED(list->Reset(output.allocator, nullptr))) {
    return false;
  }
  const auto state = static_cast<D3D12_RESOURCE_STATES>(output.target_state);
  // The first picture finds a new target in the render-target state; later ones find it in the
  // copy-source state left below. A barrier whose two states are equal is invalid, hence the test.
  if (state != D3D12_RESOURCE_STATE_RENDER_TARGET) {
    D3D12_RESOURCE_BARRIER barrier =
        Transition(output.target, state, D3D12_RESOURCE_STATE_RENDER_TARGET);
    list->ResourceBarrier(1, &barrier);
  }
  list->ClearRenderTargetView(rex::ui::d3d12::GetCpuHandleForHeapStart(output.rtv_heap),
                              kPlaceholderColor, 0, nullptr);
  D3D12_RESOURCE_BARRIER to_copy[2] = {
      Transition(output.target, D3D12_RESOURCE_STATE_RENDER_TARGET,
                 D3D12_RESOURCE_STATE_COPY_SOURCE),
      Transition(guest_output, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                 D3D12_RESOURCE_STATE_COPY_DEST)};
  list->ResourceBarrier(2, to_copy);
  list->CopyResource(guest_output, output.target);
  D3D12_RESOURCE_BARRIER back = Transition(guest_output, D3D12_RESOURCE_STATE_COPY_DEST,
                                           D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  list->ResourceBarrier(1, &back);
  // The target is not moved back after the copy; the next call reads this state and makes the
  // transition itself.
  output.target_state = D3D12_RESOURCE_STATE_COPY_SOURCE;
  if (FAILED(list->Close())) return false;
  ID3D12CommandList* lists[] = {list};
  provider.GetDirectQueue()->ExecuteCommandLists(1, lists);
  // A value that was not signalled is not waited for.
  const HRESULT signalled =
      provider.GetDirectQueue()->Signal(output.fence, output.last_signalled + 1);
  if (FAILED(signalled)) {
    rex::corelog::Error(
        "Native renderer: the placeholder's fence signal failed (HRESULT {:08X}); the device "
        "counts as lost",
        static_cast<std::uint32_t>(signalled));
    // From here on WaitForGpu fails at once, so no later placeholder resets the allocator under
    // work whose end is unknown. Only a successful new signal in Release clears this.
    output.signal_failure = signalled;
    LogDeviceRemoval();
    return false;
  }
  // Counted only after the signal was queued, so last_signalled never names a value that the fence
  // will not be given.
  ++output.last_signalled;
  return true;
}

}  // namespace tw::native
