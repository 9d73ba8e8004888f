// Key binds and overlays of the application object while it waits for game
// data (no runtime yet), and the window following the fullscreen setting.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "empty_guest_image.h"
#include "rex/cvar.h"
#include "rex/rex_app.h"
#include "rex/ui/imgui_drawer.h"
#include "rex/ui/immediate_drawer.h"
#include "rex/ui/keybinds.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"

namespace fs = std::filesystem;

namespace {

using shell_test::kEmptyImage;

// Without a GPU plug-in the overlays need a drawer of the subclass's; the
// paths are never final, as while the installer wizard is shown.
class WaitingApp final : public rex::ReXApp {
 public:
  explicit WaitingApp(rex::ui::WindowedAppContext& context)
      : rex::ReXApp(context, "shell_overlays", kEmptyImage) {}

 protected:
  std::unique_ptr<rex::ui::ImmediateDrawer> CreateFallbackImmediateDrawer() override {
    return std::make_unique<rex::ui::ImmediateDrawer>();
  }
  std::optional<rex::PathConfig> OnFinalizePaths(const rex::PathConfig&,
                                                 rex::ResumeCallback) override {
    return std::nullopt;
  }
};

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tw_overlays_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ASSERT_TRUE(rex::cvar::SetFlagByName("log_file", (root_ / "overlays.log").string()));
    ASSERT_TRUE(rex::cvar::SetFlagByName("user_data_root", (root_ / "user").string()));
    ASSERT_TRUE(rex::cvar::SetFlagByName("gpu_plugin", ""));
    ASSERT_TRUE(context_.Initialize());
    app_ = std::make_unique<WaitingApp>(context_);
    ASSERT_TRUE(app_->OnInitialize());
    ASSERT_NE(app_->imgui_drawer(), nullptr);
  }
  void TearDown() override {
    context_.ExecutePendingFunctionsFromUIThread(false);
    app_->OnDestroy();
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void Press(const char* key) {
    rex::ui::KeyEvent event;
    event.window = app_->window();
    event.key_code = rex::ui::KeyCodeFromName(key);
    app_->OnKeyDown(event);
  }
  std::size_t Dialogs() const { return app_->imgui_drawer()->dialog_count(); }

  fs::path root_;
  rex::ui::SDLWindowedAppContext context_;
  std::unique_ptr<WaitingApp> app_;
};

TEST_F(OverlayTest, EachBindOpensAndClosesItsOverlay) {
  // The pipeline-compilation indicator is there from the start.
  const std::size_t idle = Dialogs();
  EXPECT_EQ(idle, 1u);
  for (const char* key : {"F3", "Backtick", "F4"}) {
    SCOPED_TRACE(key);
    Press(key);
    EXPECT_EQ(Dialogs(), idle + 1);
    Press(key);
    EXPECT_EQ(Dialogs(), idle);
  }
  Press("F3");
  Press("Backtick");
  EXPECT_EQ(Dialogs(), idle + 2);
}

TEST_F(OverlayTest, AchievementsStayClosedBeforeTheRuntimeExists) {
  const std::size_t idle = Dialogs();
  Press("F7");
  EXPECT_EQ(Dialogs(), idle);
  Press("F7");
  EXPECT_EQ(Dialogs(), idle);
}

TEST_F(OverlayTest, WindowFollowsTheFullscreenSettingsExactTexts) {
  rex::ui::Window* window = app_->window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(rex::cvar::SetFlagByName("fullscreen", "yes"));
  EXPECT_TRUE(window->IsFullscreen());
  // A text that is no bool word is refused: the window stays as it is.
  EXPECT_FALSE(rex::cvar::SetFlagByName("fullscreen", "Yes"));
  EXPECT_TRUE(window->IsFullscreen());
  ASSERT_TRUE(rex::cvar::SetFlagByName("fullscreen", "no"));
  EXPECT_FALSE(window->IsFullscreen());
}

TEST_F(OverlayTest, BindsAreGoneAfterTeardown) {
  app_->OnDestroy();
  rex::ui::KeyEvent event;
  event.key_code = rex::ui::KeyCodeFromName("F3");
  EXPECT_FALSE(rex::ui::ProcessKeyEvent(event));
}

}  // namespace
