// The renderer's Direct3D 12 context: the device and queue (with references of its own), the two
// frame slots with their command allocators and upload rings, the frame command list, the fence,
// the four descriptor heaps, the shader-visible heaps of the descriptor windows, the root
// signatures, the blit shaders, the default views and the GPU timestamps. The process's context is
// file-scope state, created on first need by InitContext.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "binding_layout.h"
#include "com_ptr.h"
#include "descriptor_heap.h"
#include "descriptor_windows.h"
#include "page_invalidation.h"
#include "upload_ring.h"

namespace tw::native {

inline constexpr std::uint32_t kViewHeapSize = 32768;
inline constexpr std::uint32_t kSamplerHeapSize = 256;
inline constexpr std::uint32_t kRenderTargetViewHeapSize = 512;
inline constexpr std::uint32_t kDepthViewHeapSize = 128;
inline constexpr std::uint32_t kFrameSlots = 2;

struct FrameSlot {
  ComPtr<ID3D12CommandAllocator> allocator;
  UploadRing upload_ring;
  // The fence value signalled at the end of the slot's last frame; 0 = never used.
  std::uint64_t fence_value = 0;
  // The slot's frame-end timestamps were resolved and wait to be read.
  bool timestamps_pending = false;
};

struct RenderContext {
  RenderContext() = default;
  // Unregisters the page-watch callback, waits until the GPU has finished the last submitted
  // frame, then releases everything in reverse order of declaration. After a loss with work the
  // GPU may still run, nothing is released: the game ends there as the loss's message ends it.
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12CommandQueue> queue;
  std::array<FrameSlot, kFrameSlots> slots;
  ComPtr<ID3D12GraphicsCommandList> frame_list;
  bool frame_open = false;
  ComPtr<ID3D12Fence> fence;
  // The value that the frame now being recorded will signal: the key of everything retired
  // while it is recorded. Read from any thread.
  std::atomic<std::uint64_t> next_fence_value{1};
  std::uint32_t current_slot = 0;
  // Lists ran after the last signal that succeeded: no fence value marks them done, so nothing
  // they use may be reset, written or released until a later signal is reached.
  bool unsignalled_work = false;

  // What the device binds per descriptor range, when a test sets it before the context is
  // created; the device's own limits otherwise. And the sizes of the view and sampler heaps.
  std::optional<BindingLimits> binding_limits;
  std::uint32_t view_heap_size = kViewHeapSize;
  std::uint32_t sampler_heap_size = kSamplerHeapSize;
  // Every heap the renderer allocates from is CPU-only: shaders read views and samplers
  // through the shader-visible heaps they are copied into.
  DescriptorHeap view_heap;
  DescriptorHeap sampler_heap;
  DescriptorHeap rtv_heap;
  DescriptorHeap dsv_heap;
  DescriptorWindows windows;

  ComPtr<ID3D12RootSignature> root_signature;
  ComPtr<ID3D12RootSignature> blit_root_signature;
  ComPtr<ID3DBlob> blit_vertex_shader;
  ComPtr<ID3DBlob> blit_pixel_shader;
  // The pixel shader's steps of mode 0 alone and of mode 4 alone, and the same with mode 16
  // (blit.hlsl).
  ComPtr<ID3DBlob> blit_copy_shader;
  ComPtr<ID3DBlob> blit_gamma_ramp_shader;
  ComPtr<ID3DBlob> blit_copy_texels_shader;
  ComPtr<ID3DBlob> blit_gamma_ramp_texels_shader;

  // Two timestamp queries per frame slot (frame start 2 × slot, end 2 × slot + 1), resolved into
  // the readback buffer; no mapping means GPU frame times are not measured.
  ComPtr<ID3D12QueryHeap> timestamp_heap;
  ComPtr<ID3D12Resource> timestamp_readback;
  std::uint64_t* timestamps = nullptr;
  std::uint64_t timestamp_frequency = 0;

  // The default views: the white texture's, then null 2D, 3D and cube views, which unbound
  // texture slots read (as zeros). vkd3d 1.2 makes null views of 2D textures only, so the 3D
  // and cube ones view textures of their own with every component read as 0.
  ComPtr<ID3D12Resource> white_texture;
  ComPtr<ID3D12Resource> null_3d_texture;
  ComPtr<ID3D12Resource> null_cube_texture;
  std::uint32_t white_view = kNoDescriptor;
  std::uint32_t null_2d_view = kNoDescriptor;
  std::uint32_t null_3d_view = kNoDescriptor;
  std::uint32_t null_cube_view = kNoDescriptor;
  // The sampler that unbound texture slots read (linear, clamped): the sampler heap's first.
  std::uint32_t default_sampler = kNoDescriptor;

  // tw_native_scale clamped to 1..4 when the context was created.
  std::uint32_t scale = 1;
  // The page-watch callback's registration (the process's context only).
  PageInvalidationRegistration page_invalidation;
  bool ready = false;
  // Creation failed; it is never tried again.
  bool failed = false;
};

// The upload ring of the frame slot being recorded.
inline UploadRing& CurrentUploadRing(RenderContext& context) {
  return context.slots[context.current_slot].upload_ring;
}

// The process's context (file-scope state).
RenderContext& Context();

// Creates the process's context on the first call that finds the graphics system's provider;
// returns whether it is ready. A failed creation is final. Called with the recording lock held.
bool InitContext();
// The same for a context of the caller's.
bool InitContext(RenderContext& context);

// Waits until the context's fence has reached the value; true once it has. A GPU that does not
// get there within the fence wait limit makes the device count as lost (the loss is reported).
bool WaitForFence(RenderContext& context, std::uint64_t value);

// Waits until the GPU has finished every frame the context submitted, at most the fence wait
// limit; false when it has not, or when work whose signal failed has no later signal to mark it
// done. After a loss it signals once more first: a frame whose signal failed ran with no value to
// mark it done.
bool WaitForGpuIdle(RenderContext& context);

// Logs the GPU's health line (vendor, device, user-mode driver version and video memory of the
// DXGI adapter with this LUID), or warns that the driver version cannot be read when DXGI has no
// such adapter. Context creation calls it with its device's LUID.
void LogGpuDriver(const LUID& adapter_luid);

}  // namespace tw::native
