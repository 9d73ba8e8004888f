/*
 * Drives a NativeGraphicsSystem from outside and watches what reaches its presenter and the guest.
 * The first tests need no guest: swaps go in through OnSwapDone or PresentFromRenderer, and the
 * refreshes or the pixels of the presenter are checked. SetupPresentation has to come first, as it
 * creates the presenter. The last tests use a runtime fixture and check the vertical blank
 * callback and a repeated set-up. Log capture and interrupt record are shared, so tests reset them
 * before counting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_presenter.h"
#include "log_capture.h"
#include "native_graphics_system.h"
#include "native_graphics_system/frame_output.h"
#include "native_runtime_fixture.h"
#include "rex/system/kernel_state.h"
#include "rex/ui/presenter.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;

// Whether done() comes true within a bound far above what it takes on a loaded machine.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked once more after the loop, so a condition that comes true at the deadline still counts.
  // It should therefore stay true once it has come true.
  return done();
}

TEST(NativeGraphicsSystemTest, OffByDefaultWithoutAWord) {
  LogCapture::Get().Clear();
  EXPECT_FALSE(Enabled());
  EXPECT_FALSE(LogCapture::Get().Contains("Native renderer"));
  EXPECT_EQ(ActiveGraphicsSystem(), nullptr);
  {
    NativeGraphicsSystem system;
    // The constructor makes the system the active one, and leaving the block clears it again.
    EXPECT_EQ(ActiveGraphicsSystem(), &system);
  }
  EXPECT_EQ(ActiveGraphicsSystem(), nullptr);
}

TEST(NativeGraphicsSystemTest, PlaceholderSwapsAndRendererPresents) {
  // Filled in when SetupPresentation calls the factory, so it is null until then.
  testing::CountingPresenter* presenter = nullptr;
  NativeGraphicsSystem system([&] { return testing::CountingProvider::Create(&presenter); });
  ASSERT_EQ(system.SetupPresentation(nullptr), 0u);
  ASSERT_NE(presenter, nullptr);
  rex::ui::Presenter* first = system.GetPresenter();
  EXPECT_EQ(system.SetupPresentation(nullptr), 0u) << "a second set-up creates nothing";
  EXPECT_EQ(system.GetPresenter(), first);

  LogCapture& log = LogCapture::Get();
  log.Clear();
  // A line is logged for the first swap and for each 600th, so 1200 swaps give three. The space
  // after the number in the searches keeps \"Swap #1 \" from matching #1200.
  for (int swap = 1; swap <= 1200; ++swap) system.OnSwapDone(0x1F000000);
  EXPECT_EQ(presenter->refreshes, 1200);
  EXPECT_EQ(presenter->last_width, 1280u);
  for (const char* logged : {"Swap #1 ", "Swap #600 ", "Swap #1200 "}) {
    EXPECT_EQ(log.Find(logged).size(), 1u) << logged;
  }
  EXPECT_EQ(log.Find("Swap #").size(), 3u);
  EXPECT_TRUE(log.Contains(
      "Native renderer: Swap #1 (front buffer texture 1F000000, ring kicks 0, packets walked 0)"));

  // The renderer's refresh of swap 1201 runs at its size, but records nothing (this presenter
  // has no output texture and the renderer no frame): the placeholder shows after it.
  presenter->run_refreshers = true;
  system.PresentFromRenderer(7, 640, 360);
  presenter->run_refreshers = false;
  EXPECT_EQ(presenter->refreshes, 1201);
  EXPECT_EQ(presenter->last_width, 640u);
  system.OnSwapDone(0x1F000000);
  EXPECT_EQ(presenter->refreshes, 1202) << "not presented by the renderer";
  EXPECT_EQ(presenter->last_width, 1280u);
  // PresentFromRenderer does not count as a swap: 1200 from the loop and one after it.
  EXPECT_EQ(system.swap_count(), 1201u);
  system.Shutdown();
  EXPECT_FALSE(system.HasPresenter());
}

TEST(NativeGraphicsSystemTest, ThePlaceholderPictureReachesThePresenter) {
  NativeGraphicsSystem system;
  ASSERT_EQ(system.SetupPresentation(nullptr), 0u);
  rex::ui::Presenter* presenter = system.GetPresenter();
  system.OnSwapDone(0);
  ASSERT_EQ(presenter->guest_output_version(), 1u);
  std::uint32_t width = 0, height = 0;
  const std::vector<std::uint8_t> pixels = presenter->CopyGuestOutput(width, height);
  ASSERT_EQ(width, 1280u);
  ASSERT_EQ(height, 720u);
  // The first pixel, the centre and the last one.
  for (std::size_t i :
       {std::size_t{0}, std::size_t{1280 * 360 + 640}, std::size_t{1280 * 720 - 1}}) {
    // The tolerance of 1.5 levels leaves room for rounding to 8 bits.
    EXPECT_NEAR(pixels[i * 4 + 0], kPlaceholderColor[0] * 255, 1.5) << i;
    EXPECT_NEAR(pixels[i * 4 + 1], kPlaceholderColor[1] * 255, 1.5) << i;
    EXPECT_NEAR(pixels[i * 4 + 2], kPlaceholderColor[2] * 255, 1.5) << i;
    EXPECT_EQ(pixels[i * 4 + 3], 255) << i;
  }
  system.OnSwapDone(0);
  EXPECT_EQ(presenter->guest_output_version(), 2u);
}

using GuestGpuTest = testing::NativeRuntimeTest;

TEST_F(GuestGpuTest, VerticalBlanksRunTheCallbackOnTheVsyncThread) {
  // Cleared before the callback is set, so calls from an earlier test do not count.
  testing::Interrupts().calls = 0;
  system_->SetInterruptCallback(testing::kInterruptCallback, 0xBEEF);
  ASSERT_TRUE(WaitFor([] { return testing::Interrupts().calls >= 3; }));
  EXPECT_EQ(testing::Interrupts().last_r3, 0u);
  EXPECT_EQ(testing::Interrupts().last_r4, 0xBEEFu);
  EXPECT_EQ(testing::Interrupts().last_thread(), "Native VSync");
}

TEST_F(GuestGpuTest, ASecondSetUpKeepsOneWindowAndOneThread) {
  rex::system::KernelState* kernel = runtime_->kernel_state();
  const std::uint32_t threads = kernel->running_thread_count();
  ASSERT_GE(threads, 1u);
  ASSERT_EQ(system_->SetupGuestGpu(runtime_->function_dispatcher(), kernel), 0u);
  // The second set-up starts its own thread, so the count may differ until the first has gone.
  EXPECT_TRUE(WaitFor([&] { return kernel->running_thread_count() == threads; }))
      << "the first thread has stopped";
  std::uint32_t value = 0;
  // The register is read at four bytes per index, through the handler that guest loads use.
  EXPECT_TRUE(memory()->mmio_handler()->CheckLoad(0x7FC80000 + 0x1951 * 4, &value));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(system_->SetupGuestGpu(nullptr, kernel), rex::system::kGraphicsStatusUnsuccessful)
      << "no guest memory";
}

}  // namespace
}  // namespace tw::native
