// A host override defined in the program's own sources takes the recompiled function's place
// for the generated code's direct calls and in the mapping table, and can run the body.
#include <gtest/gtest.h>

#include <atomic>

#include "rex/perf.h"
#include "standin_run.h"
#include "tarnwell_pch.h"

namespace {

std::atomic<int> swap_override_calls{0};

}  // namespace

// The game's Swap, replaced the way the renderer's override replaces it.
PPC_FUNC(sub_824DA330) {
  ++swap_override_calls;
  __imp__sub_824DA330(ctx, base);
}

namespace {

TEST(Override, DirectCallsAndTheMappingTableReachAHostOverride) {
  PPCFunc* mapped = nullptr;
  for (size_t i = 0; TarnwellFuncMappings[i].host; ++i) {
    if (TarnwellFuncMappings[i].guest == 0x824DA330) mapped = TarnwellFuncMappings[i].host;
  }
  EXPECT_EQ(mapped, &sub_824DA330);

  const int calls = swap_override_calls.load();
  const int64_t swaps = rex::perf::GetCounter(rex::perf::CounterId::kGuestSwaps);
  auto run =
      guest_test::RunStandin(3, std::filesystem::path(testing::TempDir()) / "standin_override");
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(swap_override_calls - calls, 3);
  // The body it ran still swapped.
  EXPECT_EQ(rex::perf::GetCounter(rex::perf::CounterId::kGuestSwaps) - swaps, 3);
}

}  // namespace
