/*
 * Builds one line of text about the renderer's last statistics window. FrameStatsLine swaps the
 * collected timing samples out under the recording lock, then sorts and formats them after its own
 * hold on that lock has ended. It appends thread shares when the setting asks for them, then
 * resource and health figures. Counters taken with exchange(0) start again at zero for the next
 * line, so building a line consumes them and a second call soon after reports almost nothing. The
 * sample lists and the thread baseline persist in StatsState between calls.
 */
#include "frame_stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "../native_renderer.h"
#include "deferred_release.h"
#include "frame_recording.h"
#include "health_messages.h"
#include "render_context.h"
#include "renderer_settings.h"
#include "renderer_state.h"
#include "rex/thread_info.h"

namespace tw::native {
namespace {

constexpr std::size_t kListedThreads = 8;

struct Percentiles {
  float p50 = 0;
  float p90 = 0;
  float p99 = 0;
};

// Sorts the caller's list in place and picks the element at floor(q * n), without interpolating.
// With 10 samples the p50 is index 5, while p90 and p99 both land on index 9, the largest. An
// empty list gives zeros.
Percentiles Summarise(std::vector<float>& samples) {
  const std::size_t n = samples.size();
  if (n == 0) return {};
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    const auto index = static_cast<std::size_t>(std::floor(q * static_cast<double>(n)));
    return samples[std::min(index, n - 1)];
  };
  return {at(0.5), at(0.9), at(0.99)};
}

// The frame, GPU and present lists are filled separately and can differ in length, so each of the
// three prints its own count.
std::string PercentilesText(TimingSamples& samples) {
  const Percentiles frame = Summarise(samples.frame_interval);
  const Percentiles main_cpu = Summarise(samples.swap_thread_cpu);
  const Percentiles native_cpu = Summarise(samples.renderer_cpu);
  const Percentiles fence = Summarise(samples.fence_wait);
  const Percentiles gpu = Summarise(samples.gpu);
  const Percentiles present = Summarise(samples.present);
  return fmt::format(
      "frame ms p50/p90/p99 {:.1f}/{:.1f}/{:.1f} ({} frames), main thread cpu ms "
      "{:.2f}/{:.2f}/{:.2f}, native cpu ms {:.2f}/{:.2f}/{:.2f}, fence wait ms "
      "{:.2f}/{:.2f}/{:.2f}, gpu ms {:.2f}/{:.2f}/{:.2f} ({} frames), present ms "
      "{:.2f}/{:.2f}/{:.2f} ({} presents, part of native cpu)",
      frame.p50, frame.p90, frame.p99, samples.frame_interval.size(), main_cpu.p50, main_cpu.p90,
      main_cpu.p99, native_cpu.p50, native_cpu.p90, native_cpu.p99, fence.p50, fence.p90, fence.p99,
      gpu.p50, gpu.p90, gpu.p99, samples.gpu.size(), present.p50, present.p90, present.p99,
      samples.present.size());
}

// Each thread's share of one core since the last sampling line; a thread born since then counts
// all its time. The first line only starts the window.
std::string ThreadsText() {
  FrameStatsState& state = StatsState();
  const std::uint64_t now = rex::thread::TimestampNs();
  const std::optional<std::vector<std::uint32_t>> threads = rex::thread::ListProcessThreads();
  // Returning here leaves the baseline untouched, so the next successful line covers the longer
  // span.
  if (!threads) return "threads n/a";
  std::unordered_map<std::uint32_t, std::uint64_t> times;
  std::vector<ThreadShare> shares;
  for (const std::uint32_t id : *threads) {
    const std::optional<std::uint64_t> time = rex::thread::ThreadCpuTime(id);
    if (!time) continue;
    // Stored before the checks below, so a thread skipped this time still has a baseline for the
    // next line.
    times[id] = *time;
    const auto previous = state.previous_thread_times.find(id);
    const std::uint64_t before =
        previous == state.previous_thread_times.end() ? 0 : previous->second;
    // These cases have no usable difference: no earlier sample, a clock that has not advanced (a
    // zero or wrapped divisor), or a thread time below the stored one, as when an id is reused.
    // The unsigned subtraction would wrap in the last case.
    if (state.previous_sample_time == 0 || state.previous_sample_time >= now || *time < before)
      continue;
    std::string name = rex::thread::ThreadName(id);
    if (name.empty()) name = fmt::format("tid {}", id);
    // Processor time over elapsed time: 500 ms used in a 2000 ms window gives 0.25 of a core.
    shares.push_back({static_cast<double>(*time - before) /
                          static_cast<double>(now - state.previous_sample_time),
                      std::move(name)});
  }
  // Read before the state is overwritten below, which would make it false every time.
  const bool first_window = state.previous_sample_time == 0;
  // Replacing the whole map drops threads that have ended.
  state.previous_thread_times = std::move(times);
  state.previous_sample_time = now;
  if (first_window) return "threads: first window";
  return ThreadSharesText(shares);
}

// Evicted, freed, retired and split counts are zeroed as they are read, so they cover one window.
// The others are only loaded and keep their values.
std::string ResourcesText() {
  RendererCounters& counters = WindowCounters();
  const std::uint32_t resident = counters.textures_resident.load();
  const std::uint32_t evicted = counters.textures_evicted.exchange(0);
  const std::uint32_t overlaps = counters.recording_overlaps.load();
  RenderContext& context = Context();
  const std::uint32_t dsv_used = context.dsv_heap.InUse();
  const std::uint32_t rtv_used = context.rtv_heap.InUse();
  const std::uint32_t views_used = context.view_heap.InUse();
  const std::uint32_t recreated = counters.recreated_without_release.load();
  const std::size_t waiting = DeferredRelease().Waiting();
  const std::uint32_t freed = counters.freed.exchange(0);
  const std::uint32_t retired = counters.retired.exchange(0);
  return fmt::format(
      "; retired {} freed {} waiting {}, re-created without Release {}, views {}/{} rtv {}/{} "
      "dsv {}/{}, window descriptors per frame: views {} samplers {} (high {} / {}), frames "
      "split {}, recording overlaps {}, textures evicted {} (resident {})",
      retired, freed, waiting, recreated, views_used, kViewHeapSize, rtv_used,
      kRenderTargetViewHeapSize, dsv_used, kDepthViewHeapSize, counters.window_views_last.load(),
      counters.window_samplers_last.load(), counters.window_views_high.load(),
      counters.window_samplers_high.load(), counters.frame_splits.exchange(0), overlaps, evicted,
      resident);
}

// The suppressed count is read under the health lock and, unlike the counters beside it, is not
// zeroed here.
std::string HealthText() {
  std::lock_guard lock(HealthLock());
  RendererCounters& counters = WindowCounters();
  return fmt::format(
      "; health: create failures {} (1x fallbacks {}), 3D scale capped {}, recreated {}, "
      "zero-texture binds {}, missing views {}, upload failures {}, shaders with unread texture "
      "slots {}, messages suppressed {}",
      counters.create_failures.exchange(0), counters.fallbacks_1x.exchange(0),
      counters.scale_capped_3d.exchange(0), counters.recreated.exchange(0),
      counters.zero_texture_binds.exchange(0), counters.missing_views.exchange(0),
      counters.upload_failures.exchange(0), counters.unread_texture_slots.exchange(0),
      HealthThrottle().suppressed);
}

// The list passed in must already be empty, because the renderer appends to it after the swap. The
// scope covers only the swap, so recording threads do not wait for sorting or formatting.
void TakeSamples(TimingSamples& into) {
  TimingSamples& samples = FrameTimingSamples();
  RecordScope scope("statistics");
  std::swap(into, samples);
}

// clear() keeps each vector's capacity for reuse. A list left out here would return to the
// renderer with old samples in it.
void EmptySamples(TimingSamples& samples) {
  for (std::vector<float>* list :
       {&samples.frame_interval, &samples.renderer_cpu, &samples.fence_wait, &samples.gpu,
        &samples.swap_thread_cpu, &samples.present}) {
    list->clear();
  }
}

}  // namespace

std::string ThreadSharesText(std::vector<ThreadShare>& shares) {
  std::sort(shares.begin(), shares.end(),
            [](const ThreadShare& a, const ThreadShare& b) { return a.share > b.share; });
  // The sum and the count cover every share passed in, not just the ones listed below.
  double sum = 0;
  for (const ThreadShare& thread : shares) sum += thread.share;
  std::string text = fmt::format("cpu cores busy {:.2f} ({} threads):", sum, shares.size());
  for (std::size_t i = 0; i < std::min(shares.size(), kListedThreads); ++i) {
    text += fmt::format(" [{} {:.2f}]", shares[i].name, shares[i].share);
  }
  return text;
}

std::string FrameStatsLine() {
  // The window's samples change places with the renderer's (emptied) lists under the recording
  // lock, which guards the lists: what the renderer appends from here on is the next window's.
  TimingSamples& window = StatsState().window_samples;
  TakeSamples(window);
  std::string text = PercentilesText(window);
  // While the setting is off the baseline is not updated, so the first line after it is turned
  // back on averages over the whole gap.
  if (PerfThreadsSetting().load()) text += "; " + ThreadsText();
  text += ResourcesText();
  text += HealthText();
  // Must come after the percentiles are read and before the next TakeSamples hands these lists to
  // the renderer.
  EmptySamples(window);
  return text;
}

}  // namespace tw::native
