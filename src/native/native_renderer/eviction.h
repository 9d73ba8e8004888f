// The choice of textures whose host copy the frame start drops: those not drawn for a while, and,
// while the shader view heap is filling up, the least recently drawn ones. It touches no shared
// state; the caller builds the candidates under the registry mutex and drops the chosen copies.
#pragma once

#include <cstdint>
#include <vector>

namespace tw::native {

struct EvictionCandidate {
  std::uint32_t id = 0;               // the caller's index of the texture
  std::uint32_t last_used_frame = 0;  // the renderer frame that last drew it
  std::uint32_t resident = 0;         // 1: it holds a host copy (only those are chosen)
  std::uint32_t pinned = 0;           // not 0: never chosen (resolve destinations)
};

struct EvictionPolicy {
  std::uint32_t capacity;            // descriptors of the view heap; 0: no pressure eviction
  std::uint32_t high_water_percent;  // more views in use than this share starts pressure eviction
  std::uint32_t low_water_percent;   // ... which goes on down to this share
  std::uint32_t idle_frames;         // frames without a draw after which a copy goes; 0: never
  std::uint32_t min_age_frames;      // a texture drawn this recently is never chosen
  std::uint32_t max_per_pass;        // 0: no limit
};

// The ids to evict, least recently drawn first: every idle candidate, and while more than the
// high-water share of the capacity is in use, further ones until the low-water share remains
// (used counting down by one per chosen texture). Candidates that are not resident, are pinned or
// were drawn fewer than min_age_frames before now are never chosen.
std::vector<std::uint32_t> SelectEvictionCandidates(
    const std::vector<EvictionCandidate>& candidates, std::uint32_t now, std::uint32_t used,
    const EvictionPolicy& policy);

}  // namespace tw::native
