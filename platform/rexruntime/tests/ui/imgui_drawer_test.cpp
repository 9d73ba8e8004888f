/*
 * Paints real frames into a small window and checks, through pixels read back and counters in the
 * dialogs, how dialogs live with the ImGuiDrawer that draws them. The fixture opens a window and
 * makes a drawer on it; a test constructs dialogs against that drawer, and each Frame() paints
 * once and hands back the pixels. Later tests run the console, the shader and compile dialogs and
 * the achievements overlay through the same frames. The compile counters are shared by the whole
 * process, so the tests that change them put them back.
 */
#include "rex/ui/imgui_drawer.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "rex/graphics/pso_compile_indicator.h"
#include "rex/system/achievement_manager.h"
#include "rex/ui/achievements_overlay_dialog.h"
#include "rex/ui/console_dialog.h"
#include "rex/ui/imgui_dialog.h"
#include "rex/ui/presenter.h"
#include "rex/ui/pso_compile_indicator_dialog.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/shader_compile_dialog.h"
#include "rex/ui/window.h"
#include "test_display.h"

namespace rex {

// The console reads its ring through this; the application defines it with its sink.
class LogCaptureSink {
 public:
  // Nothing is dropped from this list, so a line's index is the number of lines that came before
  // it.
  std::vector<CapturedLogLine> lines;
  std::uint64_t sequence = 0;
};

// Appends the lines from after_sequence up to the sink's sequence and returns the position to pass
// next time. With three lines and after_sequence 2, only lines[2] is added and 3 is returned; a
// reader that is up to date gets nothing. The index is not checked, so sequence must not exceed
// lines.size().
std::uint64_t ReadLogCapture(const LogCaptureSink& sink, std::uint64_t after_sequence,
                             std::vector<CapturedLogLine>& out_lines) {
  for (std::uint64_t i = after_sequence; i < sink.sequence; ++i) out_lines.push_back(sink.lines[i]);
  return sink.sequence;
}

}  // namespace rex

namespace rex::ui {
namespace {

using testing::PixelAt;

// An ImGui window filled with one colour at a fixed place.
class SwatchDialog : public ImGuiDialog {
 public:
  SwatchDialog(ImGuiDrawer* drawer, ImVec4 color, int* deletions = nullptr)
      : ImGuiDialog(drawer), color_(color), deletions_(deletions) {}
  // The count is kept outside the dialog so that a test can still read it once the object is gone.
  ~SwatchDialog() override {
    if (deletions_) ++*deletions_;
  }
  void OnShow() override { ++shows; }
  void OnClose() override { ++closes; }
  void OnDraw(ImGuiIO& io) override {
    ++draws;
    // Position and size are forced on each frame, so the swatch covers x 100 to 300 and y 100 to
    // 200. The tests rely on this: (200, 150) is its centre and (20, 20) lies outside it.
    ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Always);
    // Pushed before Begin, which draws the window's background with the style of that moment.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, color_);
    ImGui::Begin("swatch", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::PopStyleColor();
    // Comes after End and PopStyleColor, so ImGui's stacks are balanced whatever Close does.
    if (close_on_draw) Close();
  }
  int shows = 0;
  int closes = 0;
  int draws = 0;
  bool close_on_draw = false;

 private:
  ImVec4 color_;
  int* deletions_;
};

class ImGuiDrawerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REX_REQUIRE_DISPLAY();
    ASSERT_TRUE(context_.Initialize());
    window_ = Window::Create(context_, "imgui test", 640, 360);
    ASSERT_TRUE(window_->Open());
    drawer_ = std::make_unique<ImGuiDrawer>(window_.get(), 64);
  }
  // The drawer was built on the window's pointer, so it goes first. This also runs when an
  // assertion in SetUp failed; resetting a pointer that is still null does nothing.
  void TearDown() override {
    drawer_.reset();
    window_.reset();
  }
  // Paints the window and reads it back. It also fills width_ and height_, which PixelAt needs, so
  // they mean nothing before the first call.
  std::vector<std::uint8_t> Frame() { return window_->ReadPixels(width_, height_); }

  SDLWindowedAppContext context_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<ImGuiDrawer> drawer_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

TEST_F(ImGuiDrawerTest, DialogIsDrawnOverTheFrame) {
  SwatchDialog dialog(drawer_.get(), ImVec4(0, 1, 0, 1));
  std::vector<std::uint8_t> pixels = Frame();
  ASSERT_EQ(width_, 640u);
  ASSERT_EQ(height_, 360u);
  auto inside = PixelAt(pixels, width_, 200, 150);
  EXPECT_EQ(inside.g, 255);
  EXPECT_EQ(inside.r, 0);
  EXPECT_EQ(inside.b, 0);
  auto outside = PixelAt(pixels, width_, 20, 20);
  EXPECT_EQ(outside.g, 0) << "no presenter: black around the dialog";
  EXPECT_EQ(dialog.shows, 1);
  Frame();
  EXPECT_EQ(dialog.shows, 1) << "OnShow only before the first frame";
  EXPECT_EQ(dialog.draws, 2);
}

TEST_F(ImGuiDrawerTest, DialogIsDrawnOverThePresentersGuestOutput) {
  Presenter presenter;
  window_->SetPresenter(&presenter);
  // 64x36 has the shape of the 640x360 window, so the scaled picture reaches the corner pixel
  // checked below.
  ASSERT_TRUE(presenter.RefreshGuestOutput(64, 36, 16, 9, [](GuestOutputRefreshContext& c) {
    for (std::uint32_t i = 0; i < c.width() * c.height(); ++i) {
      // Four bytes per pixel: red at offset 0 and alpha at offset 3 are set to full.
      c.pixels()[i * 4] = 255;
      c.pixels()[i * 4 + 3] = 255;
    }
    return true;
  }));
  SwatchDialog dialog(drawer_.get(), ImVec4(0, 0, 1, 1));
  std::vector<std::uint8_t> pixels = Frame();
  auto guest = PixelAt(pixels, width_, 20, 20);
  EXPECT_EQ(guest.r, 255);
  EXPECT_EQ(guest.b, 0);
  auto overlay = PixelAt(pixels, width_, 200, 150);
  EXPECT_EQ(overlay.b, 255);
  EXPECT_EQ(overlay.r, 0);
  // The presenter is a local and dies before the fixture's window, which must not keep a pointer
  // to it.
  window_->SetPresenter(nullptr);
}

TEST_F(ImGuiDrawerTest, ClosedDialogIsDeletedAfterItsFrameAndNoLongerDrawn) {
  int deletions = 0;
  // Made with plain new because the drawer deletes a closed dialog itself; an owner here would
  // delete it a second time. The pointer dangles once Frame() returns.
  auto* dialog = new SwatchDialog(drawer_.get(), ImVec4(1, 1, 0, 1), &deletions);
  dialog->close_on_draw = true;
  EXPECT_EQ(drawer_->dialog_count(), 1u);
  std::vector<std::uint8_t> pixels = Frame();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(drawer_->dialog_count(), 0u);
  EXPECT_EQ(PixelAt(pixels, width_, 200, 150).r, 255) << "drawn in the frame that closed it";
  pixels = Frame();
  EXPECT_EQ(PixelAt(pixels, width_, 200, 150).r, 0);
}

// The two dialogs differ only in Close(). The closed one belongs to the drawer, which deletes it
// when it is destroyed; the open one stays with its unique_ptr, survives, and finds its drawer
// pointer cleared.
TEST_F(ImGuiDrawerTest, DrawerGoingFirstDetachesOwnedDialogsAndDeletesClosedOnes) {
  int deletions = 0;
  auto owned = std::make_unique<SwatchDialog>(drawer_.get(), ImVec4(1, 0, 1, 1), &deletions);
  auto* closed = new SwatchDialog(drawer_.get(), ImVec4(1, 0, 1, 1), &deletions);
  closed->Close();
  EXPECT_EQ(closed->closes, 1);
  EXPECT_EQ(deletions, 0) << "deletion waits for the frame";
  drawer_.reset();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(owned->imgui_drawer(), nullptr);
  owned.reset();
  EXPECT_EQ(deletions, 2);
}

TEST_F(ImGuiDrawerTest, ReplacingTheDrawerKeepsTheWindowDrawingTheNewOne) {
  auto replacement = std::make_unique<ImGuiDrawer>(window_.get(), 64);
  // The old drawer is destroyed here, when the new one is already on the window. Its teardown must
  // therefore not take the window away from its successor.
  drawer_ = std::move(replacement);
  SwatchDialog dialog(drawer_.get(), ImVec4(0, 1, 0, 1));
  std::vector<std::uint8_t> pixels = Frame();
  EXPECT_EQ(PixelAt(pixels, width_, 200, 150).g, 255);
}

TEST_F(ImGuiDrawerTest, WindowClosingShutsTheDrawerDownCleanly) {
  SwatchDialog dialog(drawer_.get(), ImVec4(0, 1, 0, 1));
  Frame();
  window_->RequestClose();
  EXPECT_FALSE(drawer_->WantCaptureMouse());
  window_->Paint();  // a closed window paints nothing and must not touch ImGui
  EXPECT_EQ(dialog.draws, 1);
}

TEST_F(ImGuiDrawerTest, ConsoleShowsNewLinesOfTheRing) {
  auto sink = std::make_shared<LogCaptureSink>();
  sink->lines = {{2, "core", "first line"}, {4, "core", "second line"}};
  sink->sequence = 2;
  ConsoleDialog console(drawer_.get(), sink);
  // The lines already in the sink are taken by the constructor, before any frame is drawn.
  ASSERT_EQ(console.lines().size(), 2u);
  sink->lines.push_back({3, "cpu", "third line"});
  // ReadLogCapture goes by the sequence, so a pushed line stays unseen until this is raised as
  // well.
  sink->sequence = 3;
  Frame();
  ASSERT_EQ(console.lines().size(), 3u);
  EXPECT_EQ(console.lines()[2].text, "third line");
  Frame();
  EXPECT_EQ(console.lines().size(), 3u) << "lines already shown are not taken twice";
}

TEST_F(ImGuiDrawerTest, ShaderCompileDialogRunsItsDoneActionOnceAfterTheWarmUp) {
  auto& state = graphics::d3d12::PsoCompileIndicatorStateRef();
  state.done = false;
  state.pending = 10;
  state.completed = 4;
  int done_runs = 0;
  // No pointer is kept: the dialog closes itself when the work is done and the drawer deletes it,
  // as the count of 0 below shows.
  new ShaderCompileDialog(drawer_.get(), "Preparing shaders", "Warming the pipeline cache.",
                          [&] { ++done_runs; });
  Frame();
  Frame();
  EXPECT_EQ(done_runs, 0);
  EXPECT_TRUE(drawer_->HasVisibleDialogs());
  // Only the flag changes. The counters still say 4 of 10, so it is the flag that ends the dialog.
  state.done = true;
  Frame();
  EXPECT_EQ(done_runs, 1);
  EXPECT_EQ(drawer_->dialog_count(), 0u);
  Frame();
  EXPECT_EQ(done_runs, 1);
  // The next test reads the same state and expects the indicator to start hidden.
  state.done = false;
  state.pending = 0;
  state.completed = 0;
}

TEST_F(ImGuiDrawerTest, PsoIndicatorShowsOnlyWhileCompilationIsPending) {
  auto& state = graphics::d3d12::PsoCompileIndicatorStateRef();
  PsoCompileIndicatorDialog indicator(drawer_.get());
  EXPECT_FALSE(indicator.IsVisible());
  state.pending = 3;
  state.completed = 1;
  Frame();
  EXPECT_TRUE(indicator.IsVisible());
  EXPECT_TRUE(drawer_->HasVisibleDialogs());
  // Failed compilations count as finished: 2 completed and 1 failed make up the 3 pending, so
  // nothing is left to wait for.
  state.completed = 2;
  state.failed = 1;
  Frame();
  EXPECT_FALSE(indicator.IsVisible());
  state.pending = 0;
  state.completed = 0;
  state.failed = 0;
}

TEST_F(ImGuiDrawerTest, AchievementsOverlayListensOnlyWhileItExists) {
  // Declared before the overlay, which is given its address, so it outlives the overlay even if
  // the test ends early.
  system::AchievementManager manager;
  auto overlay =
      std::make_unique<AchievementsOverlayDialog>(drawer_.get(), nullptr, nullptr, &manager);
  manager.Notify({0x5457080F, 1, "First lap", "Finish a lap"});
  Frame();
  overlay.reset();
  // A notification after the overlay closed must not reach the destroyed dialog.
  manager.Notify({0x5457080F, 2, "Second lap", ""});
  Frame();
}

}  // namespace
}  // namespace rex::ui
