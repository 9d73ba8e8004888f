// The draw tables' layout from what a device binds per stage: whole heaps where a range binds
// them, else windows as wide as a range binds (no wider than a draw can use), and none where a
// range cannot hold a draw's window.
#include "native_renderer/binding_layout.h"

#include <gtest/gtest.h>

namespace tw::native {
namespace {

TEST(BindingLayoutTest, TheLayoutFollowsWhatARangeBinds) {
  const struct {
    const char* what;
    BindingLimits limits;
    std::optional<BindingLayout> layout;
  } cases[] = {
      {"lavapipe under vkd3d", LimitsFromVulkan(128, 32), BindingLayout{false, 16, 16}},
      {"a driver that binds more", LimitsFromVulkan(200, 40), BindingLayout{false, 25, 20}},
      {"wider than any draw needs", LimitsFromVulkan(4096, 128), BindingLayout{false, 35, 33}},
      {"the whole heaps under vkd3d", LimitsFromVulkan(8 * 32768, 512),
       BindingLayout{true, 32768, 256}},
      {"views for the whole heap, samplers not", LimitsFromVulkan(8 * 32768, 64),
       BindingLayout{false, 35, 32}},
      {"binding tier 1", LimitsFromTier(D3D12_RESOURCE_BINDING_TIER_1),
       BindingLayout{false, 32, 8}},
      {"binding tier 2", LimitsFromTier(D3D12_RESOURCE_BINDING_TIER_2),
       BindingLayout{true, 32768, 256}},
      {"binding tier 3", LimitsFromTier(D3D12_RESOURCE_BINDING_TIER_3),
       BindingLayout{true, 32768, 256}},
      {"room for the null views and one texture", BindingLimits{4, 2, ""}, BindingLayout{false, 4, 2}},
      {"no room for a texture", BindingLimits{3, 16, ""}, std::nullopt},
      {"no room for a texture's sampler", BindingLimits{16, 1, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<BindingLayout> layout = LayoutFor(c.limits, 32768, 256);
    ASSERT_EQ(layout.has_value(), c.layout.has_value());
    if (!layout) continue;
    EXPECT_EQ(layout->whole_heap, c.layout->whole_heap);
    EXPECT_EQ(layout->views, c.layout->views);
    EXPECT_EQ(layout->samplers, c.layout->samplers);
  }
  EXPECT_EQ(LayoutText(*LayoutFor(LimitsFromVulkan(128, 32), 32768, 256)),
            "windows of 16 views and 16 samplers");
  EXPECT_EQ(LayoutText(*LayoutFor(LimitsFromTier(D3D12_RESOURCE_BINDING_TIER_2), 32768, 256)),
            "the whole heaps (32768 views, 256 samplers)");
  EXPECT_EQ(LimitsFromVulkan(128, 32).source,
            "the Vulkan device binds 128 sampled images and 32 samplers per stage");
}

}  // namespace
}  // namespace tw::native
