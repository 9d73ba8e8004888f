// Under a display: a guest swap's placeholder picture in the window, through Direct3D 12, with the
// console overlay open over it. The window is read back and written as a screenshot,
// native_overlay.png in the test's working folder.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "native_graphics_system.h"
#include "rex/log_capture_sink.h"
#include "rex/logging.h"
#include "rex/ui/console_dialog.h"
#include "rex/ui/imgui_drawer.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"
#include "test_display.h"

namespace tw::native {
namespace {

using rex::ui::testing::PixelAt;
using rex::ui::testing::Rgba;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
// The placeholder's colour (0.06, 0.08, 0.10) in 8 bits, after the 10-bit target.
constexpr Rgba kPlaceholder = {15, 20, 26, 255};

bool IsPlaceholder(Rgba pixel) {
  return std::abs(pixel.r - kPlaceholder.r) <= 1 && std::abs(pixel.g - kPlaceholder.g) <= 1 &&
         std::abs(pixel.b - kPlaceholder.b) <= 1;
}

TEST(NativeOverlayTest, ThePlaceholderShowsUnderTheOpenConsole) {
  REX_REQUIRE_DISPLAY();
  rex::ui::SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  auto sink = std::make_shared<rex::LogCaptureSink>();
  rex::AddSink(sink);
  NativeGraphicsSystem system;
  ASSERT_EQ(system.SetupPresentation(&context), 0u);
  auto window = rex::ui::Window::Create(context, "native overlay", kWidth, kHeight);
  ASSERT_TRUE(window->Open());
  window->SetPresenter(system.GetPresenter());
  auto drawer = std::make_unique<rex::ui::ImGuiDrawer>(window.get(), 64);
  auto console = std::make_unique<rex::ui::ConsoleDialog>(drawer.get(), sink);

  system.OnSwapDone(0x842F1000);
  std::uint32_t width = 0, height = 0;
  const std::vector<std::uint8_t> pixels = window->ReadPixels(width, height);
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  EXPECT_NE(stbi_write_png("native_overlay.png", static_cast<int>(width), static_cast<int>(height),
                           4, pixels.data(), static_cast<int>(width * 4)),
            0);

  // The console covers the top 45 % of the window, drawn over the picture; the picture fills
  // the rest.
  for (std::uint32_t y : {kHeight / 2, kHeight * 3 / 4, kHeight - 2}) {
    for (std::uint32_t x : {1u, kWidth / 2, kWidth - 2}) {
      EXPECT_TRUE(IsPlaceholder(PixelAt(pixels, width, x, y))) << x << "," << y;
    }
  }
  const Rgba behind_console = PixelAt(pixels, width, kWidth - 40, kHeight / 5);
  EXPECT_FALSE(IsPlaceholder(behind_console));
  bool swap_line = false;
  for (const rex::CapturedLogLine& line : console->lines()) {
    swap_line |= line.text.find("Native renderer: Swap #1 (front buffer texture 842F1000") !=
                 std::string::npos;
  }
  EXPECT_TRUE(swap_line) << "the console shows the swap's log line";

  console.reset();
  drawer.reset();
  window->SetPresenter(nullptr);
  window.reset();
  system.Shutdown();
}

}  // namespace
}  // namespace tw::native
