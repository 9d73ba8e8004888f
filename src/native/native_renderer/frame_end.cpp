// The renderer's frame end, as far as it exists before the renderer records frames: the swap
// creates the Direct3D 12 context when it does not exist yet, runs the GPU-loss test, counts the
// frame and hands back its counters.
#include <mutex>

#include "../native_renderer.h"
#include "gpu_diagnostics.h"
#include "health_messages.h"
#include "render_context.h"
#include "rex/core_log.h"

namespace tw::native {

FrameCounters OnSwap(std::uint32_t front_buffer) {
  FrameCounters counters = CurrentFrameCounters();
  counters.watch_hits = WatchHitCounter().exchange(0);
  InitContext();
  RemoveDeviceAtTestFrame(Context().device.Get(), RendererFrameNumber().load());
  RendererFrameNumber().fetch_add(1);
  return counters;
}

void SubmitFrame() {}

void PresentBlit(std::uint32_t view_index, ID3D12Resource* guest_output, std::uint32_t width,
                 std::uint32_t height) {}

std::string FrameStatsLine() {
  std::lock_guard lock(HealthLock());
  RendererCounters& counters = WindowCounters();
  return fmt::format(
      "health: create failures {} (1x fallbacks {}), 3D scale capped {}, recreated {}, "
      "zero-texture binds {}, upload failures {}, messages suppressed {}",
      counters.create_failures.exchange(0), counters.fallbacks_1x.exchange(0),
      counters.scale_capped_3d.exchange(0), counters.recreated.exchange(0),
      counters.zero_texture_binds.exchange(0), counters.upload_failures.exchange(0),
      HealthThrottle().suppressed);
}

}  // namespace tw::native
