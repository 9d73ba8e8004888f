// The renderer's part of the frame statistics line (FrameStatsLine, declared with the renderer's
// other entries in native_renderer.h): percentiles of the frame's timing samples, the CPU share
// of the busiest threads, deferred releases, descriptor use, eviction and the health counters.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "renderer_counters.h"

namespace tw::native {

// What the statistics line keeps from one line to the next; only the swapping thread touches it.
struct FrameStatsState {
  // Each thread's processor time at the last line that sampled threads, and the clock then (0
  // before the first).
  std::unordered_map<std::uint32_t, std::uint64_t> previous_thread_times;
  std::uint64_t previous_sample_time = 0;
  // The lists of the window being summarised: they change places with the renderer's lists, so
  // that both keep their storage and the renderer's lists are emptied under the recording lock.
  TimingSamples window_samples;
};
// The line's state (file-scope, in renderer_state.cpp).
FrameStatsState& StatsState();

// One thread's share of a processor core over the statistics window.
struct ThreadShare {
  double share = 0;
  std::string name;
};

// "cpu cores busy {sum} ({count} threads):" and the eight largest shares, largest first, each as
// " [{name} {share}]"; sorts the shares.
std::string ThreadSharesText(std::vector<ThreadShare>& shares);

}  // namespace tw::native
