#include "eviction.h"

#include <algorithm>

namespace tw::native {
namespace {

// Frames since the last draw; a last use after now (a frame counter that went back) counts as 0.
std::uint32_t Age(const EvictionCandidate& candidate, std::uint32_t now) {
  return candidate.last_used_frame > now ? 0 : now - candidate.last_used_frame;
}

}  // namespace

std::vector<std::uint32_t> SelectEvictionCandidates(
    const std::vector<EvictionCandidate>& candidates, std::uint32_t now, std::uint32_t used,
    const EvictionPolicy& policy) {
  std::vector<EvictionCandidate> eligible;
  for (const EvictionCandidate& candidate : candidates) {
    if (candidate.resident == 1 && candidate.pinned == 0 &&
        Age(candidate, now) >= policy.min_age_frames) {
      eligible.push_back(candidate);
    }
  }
  std::sort(eligible.begin(), eligible.end(),
            [](const EvictionCandidate& a, const EvictionCandidate& b) {
              return a.last_used_frame != b.last_used_frame ? a.last_used_frame < b.last_used_frame
                                                            : a.id < b.id;
            });

  const std::uint64_t high = std::uint64_t{policy.capacity} * policy.high_water_percent / 100;
  const std::uint64_t low = std::uint64_t{policy.capacity} * policy.low_water_percent / 100;
  const bool pressure = policy.capacity != 0 && used > high;
  std::uint64_t remaining = used;

  std::vector<std::uint32_t> chosen;
  for (const EvictionCandidate& candidate : eligible) {
    if (policy.max_per_pass != 0 && chosen.size() >= policy.max_per_pass) break;
    const bool idle = policy.idle_frames != 0 && Age(candidate, now) >= policy.idle_frames;
    // Oldest first: once one is neither idle nor needed for the pressure, no later one is.
    if (!idle && !(pressure && remaining > low)) break;
    chosen.push_back(candidate.id);
    if (remaining > 0) --remaining;
  }
  return chosen;
}

}  // namespace tw::native
