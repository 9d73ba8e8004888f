// The choice of textures to evict, as tables of candidates, frame numbers, views in use and
// policies.
#include "native_renderer/eviction.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw::native {
namespace {

using Ids = std::vector<std::uint32_t>;

// The frame start's policy, with the idle time of tw_native_texture_idle_seconds.
EvictionPolicy FrameStartPolicy(std::uint32_t idle_seconds) {
  return {32768, 75, 50, idle_seconds * 60, 8, 1024};
}

// Resident, unpinned candidates with ids from first, last drawn at the frames given.
std::vector<EvictionCandidate> DrawnAt(const std::vector<std::uint32_t>& frames,
                                       std::uint32_t first = 0) {
  std::vector<EvictionCandidate> candidates;
  for (std::uint32_t frame : frames) candidates.push_back({first++, frame, 1, 0});
  return candidates;
}

TEST(EvictionTest, TheFrameStartsPolicyDropsTheLeastRecentlyDrawnUnderPressureOnly) {
  // 5000 candidates older than 8 frames, drawn in an order unrelated to their ids.
  std::vector<EvictionCandidate> candidates;
  for (std::uint32_t i = 0; i < 5000; ++i) candidates.push_back({i, (i * 7919) % 5000, 1, 0});
  const std::uint32_t now = 6000;

  const Ids chosen = SelectEvictionCandidates(candidates, now, 30000, FrameStartPolicy(0));
  ASSERT_EQ(chosen.size(), 1024u) << "at most 1024 per pass";
  for (std::uint32_t k = 0; k < chosen.size(); ++k) {
    EXPECT_EQ(candidates[chosen[k]].last_used_frame, k) << "the least recently drawn, in order";
  }

  EXPECT_TRUE(SelectEvictionCandidates(candidates, now, 20000, FrameStartPolicy(0)).empty())
      << "below the high water, with no idle time";
  EXPECT_TRUE(SelectEvictionCandidates(candidates, now, 24576, FrameStartPolicy(0)).empty())
      << "exactly at the high water is not pressure";
  EXPECT_EQ(SelectEvictionCandidates(candidates, now, 24577, FrameStartPolicy(0)).size(), 1024u);
}

TEST(EvictionTest, CandidatesAreChosenByAgeIdlenessAndPressure) {
  // A heap of 100 views: pressure above 75 in use, down to 50.
  const EvictionPolicy small = {100, 75, 50, 0, 8, 0};
  EvictionPolicy idle_60 = small;
  idle_60.idle_frames = 60;
  EvictionPolicy no_capacity = idle_60;
  no_capacity.capacity = 0;
  EvictionPolicy max_2 = small;
  max_2.max_per_pass = 2;
  EvictionPolicy no_min_age = idle_60;
  no_min_age.min_age_frames = 0;

  std::vector<EvictionCandidate> mixed = DrawnAt({10, 20, 30, 40});
  mixed.push_back({4, 0, 0, 0});    // oldest, but holds no host copy
  mixed.push_back({5, 0, 1, 1});    // oldest, but a resolve destination
  mixed.push_back({6, 95, 1, 0});   // drawn 5 frames ago
  mixed.push_back({7, 130, 1, 0});  // drawn "after" now

  const struct {
    const char* what;
    std::vector<EvictionCandidate> candidates;
    std::uint32_t now;
    std::uint32_t used;
    EvictionPolicy policy;
    Ids expected;
  } cases[] = {
      {"no pressure, no idle time: nothing", DrawnAt({0, 1, 2}), 100, 75, small, {}},
      {"pressure: least recently drawn first",
       DrawnAt({5, 1, 3, 0, 2, 4}),
       100,
       80,
       small,
       {3, 1, 4, 2, 5, 0}},
      {"pressure ends at the low water, one view per choice",
       DrawnAt({0, 1, 2, 3, 4, 5}),
       100,
       76,
       EvictionPolicy{100, 75, 72, 0, 8, 0},
       {0, 1, 2, 3}},
      {"equal frames by id",
       DrawnAt({7, 7, 7}, 10),
       100,
       76,
       EvictionPolicy{100, 75, 74, 0, 8, 0},
       {10, 11}},
      {"idle ones only, oldest first", DrawnAt({50, 10, 41, 39, 40}), 100, 0, idle_60, {1, 3, 4}},
      {"idle ones go on after the pressure ends",
       DrawnAt({10, 20, 30, 80, 85}),
       100,
       80,
       EvictionPolicy{100, 75, 78, 60, 8, 0},
       {0, 1, 2}},
      {"pressure goes on past the idle ones",
       DrawnAt({10, 20, 30, 80, 85}),
       100,
       80,
       EvictionPolicy{100, 75, 76, 60, 8, 0},
       {0, 1, 2, 3}},
      {"no capacity, no pressure", DrawnAt({10, 90}), 100, 1000, no_capacity, {0}},
      {"a maximum per pass", DrawnAt({0, 1, 2, 3}), 100, 99, max_2, {0, 1}},
      {"not resident, pinned, too young and later than now are kept",
       mixed,
       100,
       99,
       small,
       {0, 1, 2, 3}},
      {"a last use later than now is age 0, not idle", DrawnAt({130}), 100, 0, no_min_age, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelectEvictionCandidates(c.candidates, c.now, c.used, c.policy), c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace tw::native
