// What the native renderer counts: the per-frame record that the swap returns, the timing
// accumulators and sample lists of the statistics line, and the window counters it prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace tw::native {

// One frame's counts, zeroed when a frame starts and returned by OnSwap.
struct FrameCounters {
  std::uint32_t draws = 0;
  std::uint32_t skipped_draws = 0;
  std::uint32_t resolves = 0;
  std::uint32_t clears = 0;
  std::uint32_t vertex_buffer_uploads = 0;
  std::uint32_t index_buffer_uploads = 0;
  std::uint32_t texture_uploads = 0;
  std::uint32_t pipelines_created = 0;
  std::uint32_t vertex_fetch_rehashes = 0;
  std::uint32_t watched_changes = 0;
  std::uint32_t watch_hits = 0;
  std::uint32_t partial_resolves = 0;
  std::uint32_t edram_transfers = 0;
  std::uint32_t resolve_aliases = 0;
  std::uint32_t pipelines_alive = 0;
  std::uint64_t bytes_uploaded = 0;
  std::uint64_t renderer_cpu_microseconds = 0;
  std::uint32_t constant_banks_uploaded = 0;
  std::uint32_t constant_banks_reused = 0;
  // Descriptors copied into the frame's view and sampler windows.
  std::uint32_t window_views = 0;
  std::uint32_t window_samplers = 0;
};

// Lists of frame times in milliseconds; each is emptied by the statistics line.
struct TimingSamples {
  std::vector<float> frame_interval;
  std::vector<float> renderer_cpu;
  std::vector<float> fence_wait;
  std::vector<float> gpu;
  std::vector<float> swap_thread_cpu;
  std::vector<float> present;
};

// A list that already holds this many samples is emptied before the next one.
inline constexpr std::size_t kMaxTimingSamples = 36000;
void AppendSample(std::vector<float>& samples, float milliseconds);

// The high-resolution counter and its conversion to milliseconds.
std::uint64_t HighResolutionTicks();
double TicksToMilliseconds(std::uint64_t ticks);

// The counters of the statistics window. The first six are printed and reset by each line; the
// window descriptors of the last submitted frame and their highest values are levels, and the
// frames split a count reset by each line; the eight health counters after them are reset
// together under the health lock.
struct RendererCounters {
  std::atomic<std::uint32_t> retired{0};
  std::atomic<std::uint32_t> freed{0};
  std::atomic<std::uint32_t> recreated_without_release{0};
  std::atomic<std::uint32_t> recording_overlaps{0};
  std::atomic<std::uint32_t> textures_evicted{0};
  std::atomic<std::uint32_t> textures_resident{0};
  std::atomic<std::uint32_t> window_views_last{0};
  std::atomic<std::uint32_t> window_samplers_last{0};
  std::atomic<std::uint32_t> window_views_high{0};
  std::atomic<std::uint32_t> window_samplers_high{0};
  std::atomic<std::uint32_t> frame_splits{0};
  std::atomic<std::uint32_t> create_failures{0};
  std::atomic<std::uint32_t> fallbacks_1x{0};
  std::atomic<std::uint32_t> scale_capped_3d{0};
  std::atomic<std::uint32_t> recreated{0};
  std::atomic<std::uint32_t> zero_texture_binds{0};
  // Texture slots and blit sources whose view index named no live view of the kind they read.
  std::atomic<std::uint32_t> missing_views{0};
  std::atomic<std::uint32_t> upload_failures{0};
  // Shaders registered whose texture slots could not be read from their microcode: they bind
  // every slot.
  std::atomic<std::uint32_t> unread_texture_slots{0};
};

// The renderer's counters, file-scope state (plain data, constant-initialised).
FrameCounters& CurrentFrameCounters();
RendererCounters& WindowCounters();
// Page-watch hits, counted from any thread and taken by the swap.
std::atomic<std::uint32_t>& WatchHitCounter();
// Frames ended by the swap, from 0.
std::atomic<std::uint32_t>& RendererFrameNumber();
// Draws recorded since the frame's command list was opened.
std::atomic<std::uint32_t>& DrawsThisFrame();
// The renderer's shared message budget: 200 messages of several kinds for the process.
std::atomic<std::uint32_t>& WarningBudget();

}  // namespace tw::native
