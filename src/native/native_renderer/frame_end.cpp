// The renderer's frame end: the swap closes the frame that the draws recorded, hands the front
// buffer to the graphics system's present (whose refresh records the present blit and submits),
// submits the frame itself when nothing presented, advances the frame number and records the
// frame's timing samples.
#include <mutex>

#include "../native_graphics_system.h"
#include "../native_renderer.h"
#include "descriptor_windows.h"
#include "frame_dump.h"
#include "frame_recording.h"
#include "gpu_diagnostics.h"
#include "health_messages.h"
#include "pipeline_cache.h"
#include "present_blit.h"
#include "process_reset.h"
#include "registry_state.h"
#include "render_context.h"
#include "renderer_state.h"
#include "rex/core_log.h"
#include "rex/thread_info.h"
#include "rex/ui/d3d12/d3d12_provider.h"
#include "texture_copy.h"
#include "texture_objects.h"

namespace tw::native {
namespace {

constexpr std::uint32_t kSwapLogInterval = 600;
// The swap thread's processor time is sampled only after this long since its first reading.
constexpr double kSwapThreadWarmUpMilliseconds = 100.0;

// Swap bookkeeping, touched only under the recording lock.
std::uint64_t previous_swap_ticks = 0;
struct SwapThreadClock {
  bool started = false;
  std::uint64_t first_ticks = 0;
  std::uint64_t first_timestamp = 0;
  std::uint64_t previous_cycles = 0;
};
SwapThreadClock swap_thread_clock;
const tarnwell::ProcessStateReset reset_swap_clocks([] {
  previous_swap_ticks = 0;
  swap_thread_clock = {};
});

void LogSwap(std::uint32_t frame, std::uint32_t front_buffer, const GuestTexture* texture) {
  if (frame >= 3 && frame % kSwapLogInterval != 0) return;
  rex::corelog::Info(
      "Native renderer: Swap front {:08X}: registered {}, resource {}, srv {}, {}x{} fmt {}, "
      "resolve target {}",
      front_buffer, texture != nullptr, texture && texture->resource,
      texture ? texture->view_index : 0u, texture ? texture->width : 0u,
      texture ? texture->height : 0u, texture ? texture->host_format : 0u,
      texture && texture->resolve_target);
}

// Hands the front texture to the graphics system's present, whose refresh records the present
// blit (told the size of the texture it reads) and submits the frame.
void Present(RenderContext& context, GuestTexture* texture) {
  NativeGraphicsSystem* system = ActiveGraphicsSystem();
  if (!texture || !system || !texture->resource || !system->GetPresenter()) return;
  if (texture->state != kSampledTextureState) {
    const D3D12_RESOURCE_BARRIER barrier = rex::ui::d3d12::Transition(
        texture->resource.Get(), static_cast<D3D12_RESOURCE_STATES>(texture->state),
        kSampledTextureState);
    context.frame_list->ResourceBarrier(1, &barrier);
    texture->state = kSampledTextureState;
  }
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::GetResourceDesc(texture->resource.Get());
  PresentState& present = ProcessPresentState();
  present.source_width = static_cast<std::uint32_t>(desc.Width);
  present.source_height = desc.Height;
  const std::uint64_t start = HighResolutionTicks();
  system->PresentFromRenderer(texture->view_index, texture->width * texture->host_scale,
                              texture->height * texture->host_scale);
  AppendSample(FrameTimingSamples().present,
               static_cast<float>(TicksToMilliseconds(HighResolutionTicks() - start)));
}

// Buffers whose data no page watch guards are uploaded again at their next use.
void MarkUnwatchedBuffersDirty() {
  std::lock_guard lock(RegistryMutex());
  for (auto& [address, buffer] : BufferRecords()) {
    if (!buffer->watched.load()) buffer->dirty.store(true);
  }
}

void SampleSwapThreadCpu() {
  const std::optional<std::uint64_t> cycles =
      rex::thread::ThreadCpuTime(rex::thread::CurrentThreadId());
  if (!cycles) return;
  SwapThreadClock& clock = swap_thread_clock;
  if (!clock.started) {
    clock.started = true;
    clock.first_ticks = HighResolutionTicks();
    clock.first_timestamp = rex::thread::TimestampNs();
  }
  const double elapsed = TicksToMilliseconds(HighResolutionTicks() - clock.first_ticks);
  if (elapsed > kSwapThreadWarmUpMilliseconds && clock.previous_cycles != 0) {
    const double per_millisecond =
        static_cast<double>(rex::thread::TimestampNs() - clock.first_timestamp) / elapsed;
    if (per_millisecond > 0 && *cycles >= clock.previous_cycles) {
      AppendSample(FrameTimingSamples().swap_thread_cpu,
                   static_cast<float>(static_cast<double>(*cycles - clock.previous_cycles) /
                                      per_millisecond));
    }
  }
  clock.previous_cycles = *cycles;
}

// The frame's timing samples and the counters that the swap fills in.
void RecordTiming(std::uint64_t start_ticks, FrameCounters& counters) {
  const std::uint64_t now = HighResolutionTicks();
  RendererCpuTicks().fetch_add(now - start_ticks);
  TimingSamples& samples = FrameTimingSamples();
  if (previous_swap_ticks != 0) {
    AppendSample(samples.frame_interval,
                 static_cast<float>(TicksToMilliseconds(now - previous_swap_ticks)));
  }
  previous_swap_ticks = now;
  const double cpu_milliseconds = TicksToMilliseconds(RendererCpuTicks().exchange(0));
  AppendSample(samples.renderer_cpu, static_cast<float>(cpu_milliseconds));
  AppendSample(samples.fence_wait,
               static_cast<float>(TicksToMilliseconds(FenceWaitTicks().exchange(0))));
  SampleSwapThreadCpu();
  counters.renderer_cpu_microseconds = static_cast<std::uint64_t>(cpu_milliseconds * 1000.0);
  counters.pipelines_alive = static_cast<std::uint32_t>(Pipelines().size());
}

// What became of a submission: whether its lists ran, and the signal's result after them.
struct Execution {
  bool ran = false;
  HRESULT signalled = S_OK;
  bool Done() const { return ran && SUCCEEDED(signalled); }
};

// Closes and runs the frame list (then the presenter's list, when there is one, in the same
// submission), signals the next fence value once the previous one is reached (the wait counts as
// fence wait) and makes it the slot's. A list whose Close failed is in no state to run; the fence
// is signalled all the same, so that nothing waits for a value that never comes. A signal that
// fails (also when the GPU never reaches the previous value) leaves the value unsignalled: no slot
// waits for it, the next signal is of the same value, the device counts as lost, and lists that
// ran count as work nothing marks done.
Execution ExecuteAndSignal(RenderContext& context, ID3D12CommandList* presenter_list = nullptr) {
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  Execution execution;
  execution.ran = SUCCEEDED(list->Close());
  if (execution.ran) {
    ID3D12CommandList* lists[] = {list, presenter_list};
    context.queue->ExecuteCommandLists(presenter_list ? 2 : 1, lists);
  }
  const std::uint64_t value = context.next_fence_value.load();
  const std::uint64_t start = HighResolutionTicks();
  execution.signalled = rex::ui::d3d12::SignalAfterPrevious(context.queue.Get(),
                                                            context.fence.Get(), value - 1, value);
  FenceWaitTicks().fetch_add(HighResolutionTicks() - start);
  if (FAILED(execution.signalled)) {
    if (execution.ran) context.unsignalled_work = true;
    rex::corelog::Error(
        "Native renderer: the fence signal of frame {} (value {}) failed (HRESULT {:08X}); the "
        "device counts as lost",
        RendererFrameNumber().load(), value, static_cast<std::uint32_t>(execution.signalled));
    LogDeviceRemoval();
    return execution;
  }
  context.slots[context.current_slot].fence_value = value;
  context.next_fence_value.store(value + 1);
  return execution;
}

// The frame's window descriptors, as the statistics line shows them.
void RecordWindowUse() {
  const FrameCounters& frame = CurrentFrameCounters();
  RendererCounters& counters = WindowCounters();
  counters.window_views_last.store(frame.window_views);
  counters.window_samplers_last.store(frame.window_samplers);
  if (frame.window_views > counters.window_views_high.load()) {
    counters.window_views_high.store(frame.window_views);
  }
  if (frame.window_samplers > counters.window_samplers_high.load()) {
    counters.window_samplers_high.store(frame.window_samplers);
  }
}

// What follows a frame's submission: its window use is recorded, the next frame takes the other
// slot, and the debug layer's messages are logged.
void EndFrame(RenderContext& context) {
  RecordWindowUse();
  context.current_slot ^= 1;
  context.frame_open = false;
  NativeGraphicsSystem* system = ActiveGraphicsSystem();
  if (system && system->provider()) system->provider()->LogDebugLayerMessages();
}

}  // namespace

bool SplitFrame(RenderContext& context) {
  if (!context.frame_open) return false;
  // A list that cannot run (or whose signal failed) ends the frame, as the frame end does:
  // recording goes on in a new frame on the other slot, when the device is not lost.
  if (!ExecuteAndSignal(context).Done()) {
    EndFrame(context);
    return false;
  }
  FrameSlot& slot = context.slots[context.current_slot];
  const std::uint64_t start = HighResolutionTicks();
  const bool finished = WaitForFence(context, slot.fence_value);
  FenceWaitTicks().fetch_add(HighResolutionTicks() - start);
  // The slot's list and ring cannot be used again before the GPU is done with them.
  if (!finished) {
    EndFrame(context);
    return false;
  }
  WindowCounters().frame_splits.fetch_add(1);
  ResetBindings();
  if (!ResetFrameList(context, slot)) {
    context.frame_open = false;
    return false;
  }
  SetWindowHeaps(context);
  RestartWindowRegions(context, context.current_slot);
  return true;
}

FrameCounters OnSwap(std::uint32_t front_buffer) {
  const std::uint64_t start = HighResolutionTicks();
  RecordScope scope("OnSwap");
  FrameCounters counters = CurrentFrameCounters();
  counters.watch_hits = WatchHitCounter().exchange(0);
  if (!InitContext()) return counters;
  RenderContext& context = Context();
  const std::uint32_t frame = RendererFrameNumber().load();
  RemoveDeviceAtTestFrame(context.device.Get(), frame);
  GuestTexture* texture = TextureForObject(front_buffer);
  if (texture) texture->last_used_frame = frame;
  LogSwap(frame, front_buffer, texture);
  if (BeginFrame()) {
    // A dump frame's images are copied on its own list, before the present; its files are
    // written once that list is submitted, while the guest data is still this frame's.
    const DumpDecision dumps = BeginSwapDumps(frame, front_buffer);
    Present(context, texture);
    SubmitFrame();
    EndSwapDumps(frame, dumps);
  }
  RendererFrameNumber().fetch_add(1);
  ResetBindings();
  MarkUnwatchedBuffersDirty();
  RecordTiming(start, counters);
  return counters;
}

void SubmitFrame() { SubmitFrame(nullptr); }

FrameSubmission SubmitFrame(ID3D12CommandList* presenter_list) {
  RenderContext& context = Context();
  if (!context.frame_open) return {};
  const std::uint32_t slot = context.current_slot;
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  if (context.timestamp_heap) {
    list->EndQuery(context.timestamp_heap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 2 * slot + 1);
    list->ResolveQueryData(context.timestamp_heap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 2 * slot, 2,
                           context.timestamp_readback.Get(), 16 * std::uint64_t{slot});
  }
  const Execution execution = ExecuteAndSignal(context, presenter_list);
  if (execution.Done()) {
    context.slots[slot].timestamps_pending = context.timestamp_heap != nullptr;
  }
  EndFrame(context);
  if (execution.ran && FAILED(execution.signalled)) {
    return {nullptr, 0, static_cast<std::int32_t>(execution.signalled)};
  }
  if (!execution.Done()) return {};
  return {context.fence.Get(), context.slots[slot].fence_value};
}

}  // namespace tw::native
