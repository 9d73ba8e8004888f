// Direct3D 12 as this platform provides it: the DirectX-Headers interfaces implemented by vkd3d.
// Include Direct3D 12 only through this header. vkd3d's COM methods follow the Microsoft x64
// calling convention, so the headers' calling-convention macros are redefined before the
// interfaces are declared; methods that return a struct are called through the helpers below,
// because vkd3d returns those structs through a hidden pointer.
#pragma once

// clang-format off
#include <wsl/stubs/basetsd.h>
#undef STDMETHODCALLTYPE
#undef WINAPI
#undef STDAPICALLTYPE
#define STDMETHODCALLTYPE __attribute__((ms_abi))
#define WINAPI __attribute__((ms_abi))
#define STDAPICALLTYPE __attribute__((ms_abi))
#include <wsl/winadapter.h>
#include <directx/d3d12.h>
#include <dxguids/dxguids.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace rex::ui::d3d12 {

namespace detail {

// The vtable slot of a virtual method, read from its member pointer (Itanium C++ ABI: a virtual
// member pointer holds 1 + the slot's byte offset).
template <typename Method>
std::size_t VirtualSlot(Method method) {
  std::ptrdiff_t raw = 0;
  std::memcpy(&raw, &method, sizeof(raw));
  return static_cast<std::size_t>(raw - 1) / sizeof(void*);
}

// Calls the method in the object's vtable slot as vkd3d implements it: the result is written
// through a hidden pointer that follows the object.
template <typename Result, typename Object, typename Method, typename... Args>
Result CallReturningStruct(Object* object, Method method, Args... args) {
  using Function = Result*(__attribute__((ms_abi))*)(Object*, Result*, Args...);
  void** vtable = *reinterpret_cast<void***>(object);
  Result result{};
  reinterpret_cast<Function>(vtable[VirtualSlot(method)])(object, &result, args...);
  return result;
}

}  // namespace detail

inline D3D12_CPU_DESCRIPTOR_HANDLE GetCpuHandleForHeapStart(ID3D12DescriptorHeap* heap) {
  return detail::CallReturningStruct<D3D12_CPU_DESCRIPTOR_HANDLE>(
      heap, &ID3D12DescriptorHeap::GetCPUDescriptorHandleForHeapStart);
}
inline D3D12_GPU_DESCRIPTOR_HANDLE GetGpuHandleForHeapStart(ID3D12DescriptorHeap* heap) {
  return detail::CallReturningStruct<D3D12_GPU_DESCRIPTOR_HANDLE>(
      heap, &ID3D12DescriptorHeap::GetGPUDescriptorHandleForHeapStart);
}
inline D3D12_DESCRIPTOR_HEAP_DESC GetHeapDesc(ID3D12DescriptorHeap* heap) {
  return detail::CallReturningStruct<D3D12_DESCRIPTOR_HEAP_DESC>(heap,
                                                                 &ID3D12DescriptorHeap::GetDesc);
}
inline D3D12_RESOURCE_DESC GetResourceDesc(ID3D12Resource* resource) {
  return detail::CallReturningStruct<D3D12_RESOURCE_DESC>(resource, &ID3D12Resource::GetDesc);
}
inline D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo(ID3D12Device* device,
                                                                UINT visible_mask, UINT count,
                                                                const D3D12_RESOURCE_DESC* descs) {
  return detail::CallReturningStruct<D3D12_RESOURCE_ALLOCATION_INFO>(
      device, &ID3D12Device::GetResourceAllocationInfo, visible_mask, count, descs);
}
inline D3D12_HEAP_PROPERTIES GetCustomHeapProperties(ID3D12Device* device, UINT node_mask,
                                                     D3D12_HEAP_TYPE heap_type) {
  return detail::CallReturningStruct<D3D12_HEAP_PROPERTIES>(
      device, &ID3D12Device::GetCustomHeapProperties, node_mask, heap_type);
}
// The LUID of the device's adapter as this platform's DXGI names it (dxgi_api.h): vkd3d's answer
// when it gives one, else the LUID of the DXGI adapter of the device's Vulkan physical device
// (lavapipe reports none, and vkd3d then answers 0); 0 when that adapter is not found.
LUID GetAdapterLuid(ID3D12Device* device);

// Releases the object when there is one and clears the pointer.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Keeps `object` unreleased for the rest of the process: after a loss, work the GPU may still
// run uses it. The process's list of such objects keeps them in sight of the leak checker, since
// they are kept on purpose.
void KeepForTheGpu(IUnknown* object);

// Hands the object, when there is one, to KeepForTheGpu and clears the pointer.
template <typename T>
void KeepAndClear(T*& object) {
  if (object) KeepForTheGpu(object);
  object = nullptr;
}

// Heap properties of a heap type on the one GPU.
inline D3D12_HEAP_PROPERTIES HeapProperties(D3D12_HEAP_TYPE type) {
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = type;
  return heap;
}

// The description of a buffer of `width` bytes.
inline D3D12_RESOURCE_DESC BufferDesc(UINT64 width,
                                      D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = width;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  desc.Flags = flags;
  return desc;
}

// The description of a texture with one sample and the driver's layout.
inline D3D12_RESOURCE_DESC TextureDesc(D3D12_RESOURCE_DIMENSION dimension, UINT64 width,
                                       UINT height, UINT16 depth_or_layers, UINT16 mip_levels,
                                       DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags) {
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = dimension;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = depth_or_layers;
  desc.MipLevels = mip_levels;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = flags;
  return desc;
}

// The description of a pipeline that draws triangles without vertex input, culling, blending or
// depth into one render target of the format, with one sample.
inline D3D12_GRAPHICS_PIPELINE_STATE_DESC TrianglePipelineDesc(ID3D12RootSignature* root_signature,
                                                               ID3DBlob* vertex_shader,
                                                               ID3DBlob* pixel_shader,
                                                               DXGI_FORMAT format) {
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  desc.pRootSignature = root_signature;
  desc.VS = {vertex_shader->GetBufferPointer(), vertex_shader->GetBufferSize()};
  desc.PS = {pixel_shader->GetBufferPointer(), pixel_shader->GetBufferSize()};
  desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  desc.SampleMask = 0xFFFFFFFF;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = format;
  desc.SampleDesc.Count = 1;
  return desc;
}

// A transition of every subresource of the resource.
inline D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                         D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

// How long a wait for a fence value lasts at most: far above any frame (Windows resets a GPU
// whose one operation runs for 2 s). A GPU that has not got there by then counts as hung. Under
// ThreadSanitizer the software GPU of the tests runs on one thread and every lock it takes is
// checked: a frame of a few hundred draws took over 10 s on a busy machine, so there the limit
// is longer.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::milliseconds kFenceWaitLimit{60000};
#else
inline constexpr std::chrono::milliseconds kFenceWaitLimit{10000};
#endif
// The longest sleep between two looks at a fence of a frame wait.
inline constexpr std::chrono::microseconds kFenceLookStep{100};

// How a wait for a fence value ended.
enum class FenceWait {
  kReached,
  // The caller's stop flag was raised first.
  kStopped,
  // The limit passed: the GPU counts as hung from now on (logged), and no wait waits for it.
  kTimedOut,
  // An earlier wait ran out: this one did not wait.
  kGpuHung,
};

// Waits until `fence` has reached `value`, watching the fence's completed value: it does once the
// signal of that value completes, as long as the fence never has two signals in flight (see
// SignalAfterPrevious). It ends early when `stop` (if given) becomes true, and at the latest at
// the fence wait limit. It sleeps at most `step` between two looks.
FenceWait WaitForFenceValue(ID3D12Fence* fence, UINT64 value,
                            const std::atomic<bool>* stop = nullptr,
                            std::chrono::microseconds step = kFenceLookStep);

// Lowers the fence wait limit, for tests of a GPU that never finishes; the reset of the
// process's state puts it back.
void SetFenceWaitLimitForTesting(std::chrono::milliseconds limit);

// Signals `fence` to `value` on `queue` once the fence's previous signal (of `previous`; 0: none)
// has completed, so that a fence never has two signals in flight. With two in flight, vkd3d 1.2
// can set the fence's completed value back to the earlier signal's value after the later one was
// reached (seen on lavapipe under load, in thousands of reads of 100,000 signals); when no further
// signal comes, a wait for the later value never ends. When the GPU does not reach the previous
// signal (it hung), nothing is signalled and the result is DXGI_ERROR_DEVICE_HUNG.
HRESULT SignalAfterPrevious(ID3D12CommandQueue* queue, ID3D12Fence* fence, UINT64 previous,
                            UINT64 value);

}  // namespace rex::ui::d3d12

// Win32 services that Direct3D 12 code calls, on this platform.
//
// Libraries by their Windows names: "d3d12.dll" is vkd3d-utils, "dxgi.dll" the platform's DXGI
// (dxgi_api.h), which is always loaded; others are not found.
using HMODULE = void*;
using FARPROC = void*;
HMODULE LoadLibraryW(const wchar_t* name);
// The library when it is loaded already, else null.
HMODULE GetModuleHandleW(const wchar_t* name);
FARPROC GetProcAddress(HMODULE module, const char* name);

// D3D12CreateDevice, D3D12SerializeRootSignature and D3D12GetDebugInterface are declared by
// d3d12.h and come from vkd3d-utils (adapter null: the first Vulkan device).
