/*
 * Holds the renderer's counters as file-scope state and hands them out by reference, so callers
 * update them in place, and supplies the clock and sample lists for timing. The per-frame record
 * is plain data without synchronisation; the other counters are atomics.
 */
#include "renderer_counters.h"

#include <chrono>

#include "../message_budget.h"

namespace tw::native {
namespace {

FrameCounters frame_counters;
RendererCounters window_counters;
std::atomic<std::uint32_t> watch_hits{0};
std::atomic<std::uint32_t> frame_number{0};
std::atomic<std::uint32_t> draws_this_frame{0};
MessageBudget warning_budget{200};

}  // namespace

void AppendSample(std::vector<float>& samples, float milliseconds) {
  // A full list is dropped whole, not trimmed: the sample after the 36000th becomes the only one.
  if (samples.size() >= kMaxTimingSamples) samples.clear();
  samples.push_back(milliseconds);
}

std::uint64_t HighResolutionTicks() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

double TicksToMilliseconds(std::uint64_t ticks) {
  // The counter counts nanoseconds.
  static const double kMillisecondsPerTick = 1000.0 / 1e9;
  // For example, 16,666,667 ticks give about 16.67 ms.
  return static_cast<double>(ticks) * kMillisecondsPerTick;
}

FrameCounters& CurrentFrameCounters() { return frame_counters; }
RendererCounters& WindowCounters() { return window_counters; }
std::atomic<std::uint32_t>& WatchHitCounter() { return watch_hits; }
std::atomic<std::uint32_t>& RendererFrameNumber() { return frame_number; }
std::atomic<std::uint32_t>& DrawsThisFrame() { return draws_this_frame; }
std::atomic<std::uint32_t>& WarningBudget() { return warning_budget.left(); }

}  // namespace tw::native
