// Creation of the renderer's Direct3D 12 context, as a list of named steps that each log their
// own failure, and its release at a normal exit.
#include "render_context.h"

#include <algorithm>
#include <string_view>

#include "../native_renderer.h"
#include "blit.h"
#include "debug_name.h"
#include "default_views.h"
#include "frame_recording.h"
#include "gpu_diagnostics.h"
#include "native_graphics_system.h"
#include "renderer_settings.h"
#include "rex/core_log.h"
#include "rex/ui/d3d12/d3d12_provider.h"
#include "rex/ui/d3d12/dxgi_api.h"
#include "root_signature.h"
#include "shader_cache.h"

namespace tw::native {
namespace {

using rex::ui::d3d12::BufferDesc;
using rex::ui::d3d12::HeapProperties;

// Four timestamps: the start and end of a frame in each slot.
constexpr UINT kTimestampQueries = 2 * kFrameSlots;

// Turns an HRESULT into a bool so that the creation steps can be chained, and logs a failure under
// the step's name. The cast to unsigned makes the code print as its usual eight hex digits:
// E_OUTOFMEMORY appears as 8007000E, not as a negative number.
bool Created(HRESULT result, std::string_view what) {
  if (SUCCEEDED(result)) return true;
  rex::corelog::Error("Native renderer: could not create {} (HRESULT {:08X})", what,
                      static_cast<std::uint32_t>(result));
  return false;
}

bool CreateCommandAllocator(RenderContext& context, std::uint32_t slot) {
  return Created(context.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                        IID_ID3D12CommandAllocator,
                                                        &context.slots[slot].allocator),
                 slot == 0 ? "the command allocator of frame slot 0"
                           : "the command allocator of frame slot 1");
}

bool CreateUploadRing(RenderContext& context, std::uint32_t slot) {
  UploadRing& ring = context.slots[slot].upload_ring;
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_UPLOAD);
  const D3D12_RESOURCE_DESC desc = BufferDesc(kUploadRingSize);
  const char* what =
      slot == 0 ? "the upload ring of frame slot 0" : "the upload ring of frame slot 1";
  // D3D12 requires a committed buffer in an upload heap to start in GENERIC_READ, and it stays in
  // that state, so the ring never needs a barrier.
  if (!Created(context.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                       D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                       IID_ID3D12Resource, &ring.resource),
               what)) {
    return false;
  }
  SetDebugName(ring.resource.Get(), "TW1 upload ring");
  // The CPU only writes the ring.
  const D3D12_RANGE nothing_read = {0, 0};
  void* mapped = nullptr;
  if (FAILED(ring.resource->Map(0, &nothing_read, &mapped)) || !mapped) {
    rex::corelog::Error("Native renderer: could not map {}", what);
    return false;
  }
  // The buffer stays mapped after this step; the pointer is kept beside the resource and is valid
  // only as long as the resource lives.
  ring.mapped = static_cast<std::uint8_t*>(mapped);
  ring.offset = 0;
  return true;
}

bool CreateFrameList(RenderContext& context) {
  // A new command list starts out open and recording into the allocator it is given, so slot 0's
  // allocator has to exist before this call. The list must then be closed here, because Reset
  // fails on a list that is still open.
  if (!Created(context.device->CreateCommandList(
                   0, D3D12_COMMAND_LIST_TYPE_DIRECT, context.slots[0].allocator.Get(), nullptr,
                   IID_ID3D12GraphicsCommandList, &context.frame_list),
               "the frame command list")) {
    return false;
  }
  // Each frame opens it again with Reset.
  if (!Created(context.frame_list->Close(), "the frame command list (closing it)")) return false;
  SetDebugName(context.frame_list.Get(), "TW1 native frame list");
  return true;
}

bool CreateFence(RenderContext& context) {
  // The fence starts at 0 while next_fence_value starts at 1. A slot that was never used keeps
  // fence value 0, so a wait for it is satisfied at once.
  return Created(
      context.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, &context.fence),
      "the fence");
}

bool CreateDescriptorHeaps(RenderContext& context) {
  // Each row refers to the context's own heap member, so Create fills the context directly. The
  // view and sampler counts come from the context and not from the constants, so a caller may
  // change them before creation.
  const struct {
    DescriptorHeap& heap;
    D3D12_DESCRIPTOR_HEAP_TYPE type;
    std::uint32_t count;
    bool shader_visible;
    const char* name;
  } heaps[] = {
      {context.view_heap, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, context.view_heap_size, false,
       "shader view"},
      {context.sampler_heap, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, context.sampler_heap_size, false,
       "sampler"},
      {context.rtv_heap, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kRenderTargetViewHeapSize, false,
       "render target view"},
      {context.dsv_heap, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, kDepthViewHeapSize, false,
       "depth stencil view"},
  };
  for (const auto& entry : heaps) {
    if (!entry.heap.Create(context.device.Get(), entry.type, entry.count, entry.shader_visible)) {
      rex::corelog::Error("Native renderer: could not create the {} descriptor heap ({})",
                          entry.name, entry.count);
      return false;
    }
  }
  return true;
}

// The parts of 0.4 that each report their own reason (or none); this says which one stopped.
bool CreatePiece(bool (*create)(RenderContext&), RenderContext& context, std::string_view what) {
  if (create(context)) return true;
  rex::corelog::Error("Native renderer: could not create {}", what);
  return false;
}

// The draw tables' layout from what the device binds per stage, named in a health line.
bool ChooseBindingLayout(RenderContext& context) {
  // Limits already set in the context win over the device's own; limits.source tells the log lines
  // which ones were used.
  const BindingLimits limits =
      context.binding_limits ? *context.binding_limits : DeviceBindingLimits(context.device.Get());
  const std::optional<BindingLayout> layout =
      LayoutFor(limits, context.view_heap_size, context.sampler_heap_size);
  if (!layout) {
    rex::corelog::Error(
        "Native renderer: a descriptor range binds {} views and {} samplers on this device ({}), "
        "fewer than a draw needs ({} and {})",
        limits.views, limits.samplers, limits.source, kWindowFirstTexture + 1,
        kWindowFirstSampler + 1);
    return false;
  }
  context.windows.layout = *layout;
  rex::corelog::Info("Native renderer health: draw descriptor tables: {} ({})", LayoutText(*layout),
                     limits.source);
  return true;
}

bool CreateContextObjects(RenderContext& context) {
  // The chain stops at the first step that fails, and nothing here undoes the earlier ones: what
  // they made stays in the context until it is destroyed. The binding layout is chosen first
  // because it creates no object, so a device that binds too little fails before anything is
  // allocated. Both allocators precede the frame list, which is opened on slot 0's.
  return ChooseBindingLayout(context) && CreateCommandAllocator(context, 0) &&
         CreateUploadRing(context, 0) && CreateCommandAllocator(context, 1) &&
         CreateUploadRing(context, 1) && CreateFrameList(context) && CreateFence(context) &&
         CreateDescriptorHeaps(context) &&
         CreatePiece(CreateRootSignature, context, "the draw root signature") &&
         CreatePiece(CompileBlit, context, "the blit shaders") &&
         CreatePiece(CreateDefaultViews, context, "the default views") &&
         CreatePiece(CreateDescriptorWindows, context, "the descriptor windows");
}

// GPU frame times are measured only when all of this exists; without it the context still works.
void CreateTimestampObjects(RenderContext& context) {
  ID3D12Device* device = context.device.Get();
  D3D12_QUERY_HEAP_DESC query_desc = {};
  query_desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
  query_desc.Count = kTimestampQueries;
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_READBACK);
  // One 64-bit value per query: 4 queries × 8 bytes = 32 bytes. A readback heap's buffer must be
  // created in COPY_DEST, which is also the state that resolving queries into it needs.
  const D3D12_RESOURCE_DESC desc = BufferDesc(sizeof(std::uint64_t) * kTimestampQueries);
  void* mapped = nullptr;
  UINT64 frequency = 0;
  if (SUCCEEDED(
          device->CreateQueryHeap(&query_desc, IID_ID3D12QueryHeap, &context.timestamp_heap)) &&
      SUCCEEDED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                IID_ID3D12Resource, &context.timestamp_readback))) {
    SetDebugName(context.timestamp_readback.Get(), "TW1 GPU timestamps");
    // Unlike the upload ring's empty range, a null read range tells D3D12 that the CPU may read
    // the whole buffer.
    if (SUCCEEDED(context.timestamp_readback->Map(0, nullptr, &mapped)) && mapped &&
        SUCCEEDED(context.queue->GetTimestampFrequency(&frequency))) {
      // The pointer is stored only after the heap, the buffer, the mapping and the frequency have
      // all succeeded, so a non-null timestamps means that all four are there.
      context.timestamps = static_cast<std::uint64_t*>(mapped);
      context.timestamp_frequency = frequency;
      return;
    }
  }
  // Any failed step ends here, also after earlier ones succeeded, so whatever was made is dropped
  // again and no half-built set remains.
  context.timestamps = nullptr;
  context.timestamp_frequency = 0;
  context.timestamp_readback.Reset();
  context.timestamp_heap.Reset();
}

}  // namespace

void LogGpuDriver(const LUID& adapter_luid) {
  // A dxgi.dll already in the process is used as it is, and loaded only when absent. The factory
  // function is looked up by name, so a missing library or export leads to the warning below.
  HMODULE dxgi = GetModuleHandleW(L"dxgi.dll");
  if (!dxgi) dxgi = LoadLibraryW(L"dxgi.dll");
  const auto create =
      dxgi ? reinterpret_cast<PFN_CREATE_DXGI_FACTORY1>(GetProcAddress(dxgi, "CreateDXGIFactory1"))
           : nullptr;
  ComPtr<IDXGIFactory4> factory;
  ComPtr<IDXGIAdapter1> adapter;
  DXGI_ADAPTER_DESC1 desc = {};
  // IDXGIDevice's support answers with the user-mode driver's version.
  LARGE_INTEGER umd_version = {};
  // The order matters: each call uses the object that the one before it produced, and || stops at
  // the first failure, so a null function or interface is never called.
  if (!create || FAILED(create(IID_IDXGIFactory4, &factory)) ||
      FAILED(factory->EnumAdapterByLuid(adapter_luid, IID_IDXGIAdapter1, &adapter)) ||
      FAILED(adapter->GetDesc1(&desc)) ||
      FAILED(adapter->CheckInterfaceSupport(IID_IDXGIDevice, &umd_version))) {
    rex::corelog::Warning("Native renderer health: could not read the GPU driver version");
    return;
  }
  const auto version = static_cast<std::uint64_t>(umd_version.QuadPart);
  // The driver version packs four 16-bit parts, highest first: 0x00200000000F1388 prints as
  // 32.0.15.5000. The shift by 20 turns bytes into MB, so 8589934592 bytes print as 8192.
  rex::corelog::Info(
      "Native renderer health: GPU vendor {:04X} device {:04X}, driver {}.{}.{}.{}, VRAM {} MB; "
      "limits: 2D textures 16384, 3D textures 2048 per side",
      desc.VendorId, desc.DeviceId, version >> 48, (version >> 32) & 0xFFFF,
      (version >> 16) & 0xFFFF, version & 0xFFFF, desc.DedicatedVideoMemory >> 20);
}

RenderContext::~RenderContext() {
  // Unregistering comes first, so that the page watch no longer refers to this context while it is
  // torn down.
  UnregisterPageInvalidation(*this);
  const bool idle = WaitForGpuIdle(*this);
  // The argument is true when the wait failed, that is, when the GPU may still be running work
  // that uses the context's objects.
  if (DeviceLost()) EndGameAfterGpuLoss(!idle);
}

void WaitForRendererIdle() {
  RecordScope scope("WaitForRendererIdle");
  // WaitForGpuIdle returns false without logging, so the report is made here; WaitForFence makes
  // its own.
  if (!WaitForGpuIdle(Context())) LogDeviceRemoval();
}

bool WaitForFence(RenderContext& context, std::uint64_t value) {
  // Every outcome other than kReached takes the same path, whatever the reason.
  if (rex::ui::d3d12::WaitForFenceValue(context.fence.Get(), value) ==
      rex::ui::d3d12::FenceWait::kReached) {
    return true;
  }
  rex::corelog::Error(
      "Native renderer: the GPU has not finished the frame of fence value {}; the device counts "
      "as lost",
      value);
  LogDeviceRemoval();
  return false;
}

bool WaitForGpuIdle(RenderContext& context) {
  // The fence is missing when creation never ran or stopped before making it, so no frame was
  // submitted and there is nothing to wait for. This also lets a context that was never
  // initialised be destroyed.
  if (!context.fence) return true;
  std::uint64_t last_signalled = 0;
  // Fence values only rise, so waiting for the highest covers both slots: with 7 and 8, reaching 8
  // means that 7 is done too. Two unused slots give 0, which is reached at once.
  for (const FrameSlot& slot : context.slots) {
    last_signalled = std::max(last_signalled, slot.fence_value);
  }
  // The signal goes after everything on the queue, the presenter's copies too.
  const std::uint64_t next = context.next_fence_value.load();
  bool marks_all = !context.unsignalled_work;
  // After a loss, a value is signalled behind all queued work. With slots at 7 and 8 and next at
  // 9, the queue signals 9, the counter moves to 10 and the wait below is for 9. Because that
  // signal also covers lists that ran without one, marks_all becomes true. If the signal fails,
  // the wait falls back to the highest slot value.
  if (DeviceLost() && SUCCEEDED(rex::ui::d3d12::SignalAfterPrevious(
                          context.queue.Get(), context.fence.Get(), next - 1, next))) {
    context.next_fence_value.store(next + 1);
    last_signalled = next;
    marks_all = true;
  }
  // The wait runs even when marks_all is false, so the signalled frames still get their time to
  // finish; the result is false all the same, because the unsignalled lists cannot be confirmed.
  if (rex::ui::d3d12::WaitForFenceValue(context.fence.Get(), last_signalled) !=
          rex::ui::d3d12::FenceWait::kReached ||
      !marks_all) {
    return false;
  }
  // Cleared only here, once a reached value is known to cover that work.
  context.unsignalled_work = false;
  return true;
}

bool InitContext(RenderContext& context) {
  if (context.ready) return true;
  if (context.failed) return false;
  // Without a provider yet, a later call tries again.
  NativeGraphicsSystem* system = ActiveGraphicsSystem();
  rex::ui::d3d12::D3D12Provider* provider = system ? system->provider() : nullptr;
  if (!provider) return false;
  // Both are set before any creation step, since the steps below take the device from the context
  // and the timestamps need the queue's frequency.
  context.device = provider->GetDevice();
  context.queue = provider->GetDirectQueue();

  if (!CreateContextObjects(context)) {
    // The shader cache is loaded on this path too, so its loading does not depend on the context's
    // success.
    NativeShaderCache().Load();
    rex::corelog::Error("Native renderer: D3D12 context creation failed; draws are skipped");
    context.failed = true;
    return false;
  }
  CreateTimestampObjects(context);
  NativeShaderCache().Load();
  // The setting is read once, so the scale and the log line agree even if it changes meanwhile. A
  // setting of 7 gives scale 4; 0 gives 1 and logs nothing.
  const std::int32_t scale_setting = ScaleSetting().load();
  context.scale = EffectiveScale(scale_setting);
  if (scale_setting >= 2) {
    rex::corelog::Info("Native renderer: internal resolution scale {}x (tw_native_scale)",
                       context.scale);
  }
  // Guest writes are watched for the process's renderer; a context of the caller's watches nothing.
  if (&context == &Context()) RegisterPageInvalidation(context);
  LogGpuDriver(rex::ui::d3d12::GetAdapterLuid(context.device.Get()));
  // Set last, so the early return at the top reports success only for a context that has passed
  // every step.
  context.ready = true;
  rex::corelog::Info(
      "Native renderer: D3D12 context ready (views {}, samplers {}, upload ring {} MB x {})",
      context.view_heap_size, context.sampler_heap_size, kUploadRingSize >> 20, kFrameSlots);
  return true;
}

bool InitContext() { return InitContext(Context()); }

}  // namespace tw::native
