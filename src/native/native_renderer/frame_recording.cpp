#include "frame_recording.h"

#include <cstring>
#include <mutex>

#include "deferred_release.h"
#include "descriptor_windows.h"
#include "eviction_pass.h"
#include "gpu_diagnostics.h"
#include "page_watch.h"
#include "process_reset.h"
#include "registry.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "renderer_state.h"
#include "rex/core_log.h"
#include "rex/thread_info.h"
#include "texture_copy.h"

namespace tw::native {
namespace {

using rex::ui::d3d12::Transition;

constexpr std::uint32_t kLoggedOverlaps = 8;

std::atomic<std::uint64_t> recording_thread{0};
std::atomic<std::uint32_t> overlap_count{0};
std::atomic<std::uint64_t> cpu_ticks{0};
std::atomic<std::uint64_t> fence_wait_ticks{0};
// Guarded by the recording lock.
BindingState bindings;
std::uint64_t write_stamp = 0;
bool white_texture_filled = false;
bool reset_failure_logged = false;
// The white texture is the context's, the bindings name its records and pipelines.
const tarnwell::ProcessStateReset reset_recording_state([] {
  overlap_count.store(0);
  cpu_ticks.store(0);
  fence_wait_ticks.store(0);
  bindings = {};
  write_stamp = 0;
  white_texture_filled = false;
  reset_failure_logged = false;
});

std::recursive_mutex& RecordingMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// True once the GPU has finished the slot's last frame.
bool WaitForSlot(RenderContext& context, const FrameSlot& slot) {
  const std::uint64_t value = slot.fence_value;
  if (value == 0 || context.fence->GetCompletedValue() >= value) return true;
  const std::uint64_t start = HighResolutionTicks();
  const bool finished = WaitForFence(context, value);
  fence_wait_ticks.fetch_add(HighResolutionTicks() - start);
  return finished;
}

void TakeGpuTime(RenderContext& context, FrameSlot& slot) {
  if (!context.timestamps || !slot.timestamps_pending) return;
  slot.timestamps_pending = false;
  const std::uint64_t start = context.timestamps[2 * context.current_slot];
  const std::uint64_t end = context.timestamps[2 * context.current_slot + 1];
  if (end <= start || context.timestamp_frequency == 0) return;
  AppendSample(FrameTimingSamples().gpu,
               static_cast<float>(static_cast<double>(end - start) * 1000.0 /
                                  static_cast<double>(context.timestamp_frequency)));
}

// The records that left the registry since the last frame: their host objects go to the
// fence-gated release, their render-target and depth views back to their heaps at once (no
// shader reads them), then the records are destroyed.
void FreeRetiredRecords(RenderContext& context) {
  RetiredRecords retired = TakeRetiredRecords();
  for (const auto& buffer : retired.buffers) {
    PageWatches().Remove(buffer.get());
    DeferResourceRelease(buffer->resource);
  }
  for (const auto& surface : retired.surfaces) {
    (surface->depth ? context.dsv_heap : context.rtv_heap).Free(surface->target_view);
    surface->target_view = kNoDescriptor;
    DeferViewRelease(surface->shader_view);
    surface->shader_view = kNoDescriptor;
    DeferResourceRelease(surface->resource);
  }
}

bool OpenCommandList(RenderContext& context, FrameSlot& slot) {
  if (!ResetFrameList(context, slot)) return false;
  slot.upload_ring.offset = 0;
  SetWindowHeaps(context);
  RestartWindowRegions(context, context.current_slot);
  if (context.timestamp_heap) {
    context.frame_list->EndQuery(context.timestamp_heap.Get(), D3D12_QUERY_TYPE_TIMESTAMP,
                                 2 * context.current_slot);
  }
  return true;
}

// The white texture's one texel, copied from the upload ring when the first frame opens.
void FillWhiteTexture(RenderContext& context, UploadRing& ring) {
  constexpr std::uint32_t kRowPitch = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
  const auto offset = ring.Allocate(kRowPitch, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
  if (!offset || !context.white_texture) return;
  std::memset(ring.mapped + *offset, 0xFF, kRowPitch);
  RecordTextureCopy(context.frame_list.Get(), ring.resource.Get(), context.white_texture.Get(), 0,
                    {*offset, {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, kRowPitch}});
  const D3D12_RESOURCE_BARRIER barrier =
      Transition(context.white_texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, kSampledTextureState);
  context.frame_list->ResourceBarrier(1, &barrier);
  white_texture_filled = true;
}

}  // namespace

bool ResetFrameList(RenderContext& context, FrameSlot& slot) {
  const HRESULT allocator_result = slot.allocator->Reset();
  const HRESULT list_result = SUCCEEDED(allocator_result)
                                  ? context.frame_list->Reset(slot.allocator.Get(), nullptr)
                                  : allocator_result;
  if (SUCCEEDED(list_result)) return true;
  if (!reset_failure_logged) {
    reset_failure_logged = true;
    rex::corelog::Error("Native renderer: the frame command list cannot be reset (HRESULT {:08X})",
                        static_cast<std::uint32_t>(list_result));
  }
  return false;
}

RecordScope::RecordScope(const char* name) {
  std::recursive_mutex& mutex = RecordingMutex();
  // Asked once per thread: every draw enters a scope, and the id costs a system call.
  thread_local const std::uint64_t self = rex::thread::CurrentThreadId();
  if (!mutex.try_lock()) {
    // The holder is read before the overlap is counted: once counted, the holder may leave.
    const std::uint64_t holder = recording_thread.load();
    const std::uint32_t before = overlap_count.fetch_add(1);
    WindowCounters().recording_overlaps.fetch_add(1);
    if (before < kLoggedOverlaps) {
      rex::corelog::Warning(
          "Native renderer: {} on thread {} waits for thread {}, still recording (overlap #{})",
          name, self, holder, before + 1);
    }
    mutex.lock();
  }
  previous_thread_ = recording_thread.exchange(self);
}

RecordScope::~RecordScope() {
  recording_thread.store(previous_thread_);
  RecordingMutex().unlock();
}

bool BeginFrame() {
  RenderContext& context = Context();
  // After a loss the slots' work may never finish, so nothing reuses them.
  if (!context.ready || DeviceLost()) return false;
  if (context.frame_open) return true;
  FrameSlot& slot = context.slots[context.current_slot];
  if (!WaitForSlot(context, slot)) return false;
  TakeGpuTime(context, slot);
  FreeRetiredRecords(context);
  DeferredRelease().ReleaseCompleted(context.fence->GetCompletedValue());
  RunEvictionPass(RendererFrameNumber().load());
  if (!OpenCommandList(context, slot)) return false;
  context.frame_open = true;
  // A freshly reset list has nothing bound.
  ResetBindings();
  CurrentFrameCounters() = FrameCounters{};
  DrawsThisFrame().store(0);
  if (!white_texture_filled) FillWhiteTexture(context, slot.upload_ring);
  return true;
}

BindingState& Bindings() { return bindings; }

void ResetBindings() { bindings = BindingState{}; }

std::uint64_t NextWriteStamp() { return ++write_stamp; }

std::uint32_t RecordingOverlapCount() { return overlap_count.load(); }

void AddCpuTime(std::uint64_t start_ticks) {
  cpu_ticks.fetch_add(HighResolutionTicks() - start_ticks);
}

std::atomic<std::uint64_t>& RendererCpuTicks() { return cpu_ticks; }
std::atomic<std::uint64_t>& FenceWaitTicks() { return fence_wait_ticks; }

}  // namespace tw::native
