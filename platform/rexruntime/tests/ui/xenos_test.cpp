/*
 * Loads the graphics system by plugin name and follows a frame from a guest's swap to the pixels
 * of a window. Swap runs on another thread and gives the presenter a new image; pumping the
 * context on the test's thread makes the window paint it, and ReadPixels fetches the result for
 * comparison with XenosFrameColor. The last test leaves the graphics system out and fills a
 * presenter directly, to check how an image is fitted into a window of another shape.
 */
#include "rex/graphics/xenos.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "rex/system/graphics_system.h"
#include "rex/ui/graphics_provider.h"
#include "rex/ui/immediate_drawer.h"
#include "rex/ui/presenter.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"
#include "test_display.h"

namespace rex::graphics {
namespace {

using ui::testing::PixelAt;

TEST(XenosTest, OnlyTheXenosPluginLoads) {
  EXPECT_NE(system::LoadGpuPlugin("xenos", "any"), nullptr);
  EXPECT_EQ(system::LoadGpuPlugin("", "any"), nullptr);
  EXPECT_EQ(system::LoadGpuPlugin("vulkan", "any"), nullptr);
}

TEST(XenosTest, FrameColourChangesWithEverySwap) {
  // Compares neighbours only, from 1 and 2 up to 99 and 100; colours further apart may repeat as
  // far as this test goes.
  for (std::uint32_t n = 1; n < 100; ++n) {
    EXPECT_NE(XenosFrameColor(n), XenosFrameColor(n + 1)) << n;
    EXPECT_EQ(XenosFrameColor(n)[3], 255);
  }
}

TEST(XenosTest, WithoutPresentationSwapsAreCountedButShowNothing) {
  auto system = system::LoadGpuPlugin("xenos", "any");
  EXPECT_FALSE(system->HasPresenter());
  EXPECT_EQ(system->GetPresenter(), nullptr);
  // No expectation follows: the check is that a swap without a presenter, and the shutdown after
  // it, return normally.
  system->Swap(0x1000, 1280, 720);
  system->Shutdown();
}

TEST(XenosTest, SwapsFromAGuestThreadArePresentedInTheWindow) {
  REX_REQUIRE_DISPLAY();
  ui::SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  auto system = system::LoadGpuPlugin("xenos", "any");
  ASSERT_EQ(system->SetupPresentation(&context), 0u);
  ASSERT_TRUE(system->HasPresenter());
  ui::Presenter* presenter = system->GetPresenter();
  ui::GraphicsProvider* provider = system->GetProvider();
  ASSERT_NE(presenter, nullptr);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(system->SetupPresentation(&context), 0u) << "a second set-up keeps the presenter";
  EXPECT_EQ(system->GetPresenter(), presenter);
  auto immediate_drawer = provider->CreateImmediateDrawer();
  ASSERT_NE(immediate_drawer, nullptr);
  immediate_drawer->SetPresenter(presenter);

  auto window = ui::Window::Create(context, "xenos", 1280, 720);
  ASSERT_TRUE(window->Open());
  window->SetPresenter(presenter);

  std::set<std::uint32_t> seen_colors;
  for (std::uint32_t swap = 1; swap <= 3; ++swap) {
    std::thread guest([&] { system->Swap(0x1F000000, 1280, 720); });
    // Joined at once, so the swap runs off the UI thread but is complete before its effects are
    // read.
    guest.join();
    EXPECT_EQ(presenter->guest_output_version(), swap);
    // Read after the swap and before the next pump, so a higher count means a paint that began
    // with this swap's image available.
    std::uint64_t painted = window->painted_frame_count();
    ASSERT_TRUE(ui::testing::PumpUntil(context, [&] {
      return window->painted_frame_count() > painted;
    })) << "a swap makes the window paint";
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels = window->ReadPixels(width, height);
    ASSERT_EQ(width, 1280u);
    auto expected = XenosFrameColor(swap);
    // Two opposite corners and the centre: a 1280x720 image fills the 1280x720 window, so bars or
    // an offset would show at the corners.
    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{640u, 360u}, std::pair{1279u, 719u}}) {
      auto pixel = PixelAt(pixels, width, x, y);
      EXPECT_EQ(pixel.r, expected[0]) << swap << " at " << x << "," << y;
      EXPECT_EQ(pixel.g, expected[1]);
      EXPECT_EQ(pixel.b, expected[2]);
    }
    seen_colors.insert(expected[0] << 16 | expected[1] << 8 | expected[2]);
  }
  // All three colours differ, which covers the first and third swaps too, a pair that comparing
  // neighbours leaves out.
  EXPECT_EQ(seen_colors.size(), 3u);

  // The window lets go of the presenter before Shutdown, after which the system no longer has one.
  window->SetPresenter(nullptr);
  window.reset();
  system->Shutdown();
  EXPECT_FALSE(system->HasPresenter());
}

TEST(XenosTest, DisplayAspectIsKeptWithBars) {
  REX_REQUIRE_DISPLAY();
  ui::SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  ui::Presenter presenter;
  auto window = ui::Window::Create(context, "aspect", 400, 400);
  ASSERT_TRUE(window->Open());
  window->SetPresenter(&presenter);
  // A 16:9 white image in a square window: bars above and below.
  ASSERT_TRUE(presenter.RefreshGuestOutput(160, 90, 16, 9, [](ui::GuestOutputRefreshContext& c) {
    // Four bytes a pixel, 160 * 90 * 4 = 57600 in all, set to opaque white.
    std::fill(c.pixels(), c.pixels() + c.width() * c.height() * 4, 255);
    return true;
  }));
  // The callback blackens its buffer and then reports failure, so the white found at the centre
  // below proves that this buffer was not shown.
  EXPECT_FALSE(presenter.RefreshGuestOutput(160, 90, 16, 9, [](ui::GuestOutputRefreshContext& c) {
    std::fill(c.pixels(), c.pixels() + c.width() * c.height() * 4, 0);
    return false;
  })) << "a failed refresh keeps the last image";
  std::uint32_t width = 0, height = 0;
  // Nothing is pumped beforehand: ReadPixels itself has to deliver the presenter's current image.
  std::vector<std::uint8_t> pixels = window->ReadPixels(width, height);
  ASSERT_EQ(width, 400u);
  EXPECT_EQ(PixelAt(pixels, width, 200, 200).r, 255);
  EXPECT_EQ(PixelAt(pixels, width, 200, 20).r, 0);
  EXPECT_EQ(PixelAt(pixels, width, 200, 380).r, 0);
  // Row 120 also shows that the image is scaled up: at its own height of 90 it would cover only
  // rows 155 to 244.
  EXPECT_EQ(PixelAt(pixels, width, 200, 120).r, 255);  // bar height (400 - 225) / 2 = 87
  window->SetPresenter(nullptr);
}

}  // namespace
}  // namespace rex::graphics
