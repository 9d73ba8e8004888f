#include "rex/ui/file_picker.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "rex/ui/imgui_dialog.h"
#include "rex/ui/imgui_drawer.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"
#include "test_display.h"

namespace rex::ui {
namespace {

namespace fs = std::filesystem;

// Puts a fake zenity first on PATH for the test's life.
class FilePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("rex_file_picker_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(folder_);
  }
  void FakeZenity(const std::string& body) {
    fs::path script = folder_ / "zenity";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    chmod(script.c_str(), 0755);
  }
  fs::path folder_;
  std::string old_path_;
};

TEST_F(FilePickerTest, ZenityAnswerIsThePathAndItsArgumentsCarryTitleAndFilters) {
  fs::path arguments = folder_ / "arguments";
  FakeZenity("for a in \"$@\"; do echo \"$a\" >> '" + arguments.string() +
             "'; done\necho '/media/disc images/game.iso'");
  FilePickerOptions options{"Select your disc image",
                            {{"Xbox 360 disc image (*.iso)", "*.iso"}, {"All files (*.*)", "*"}}};
  EXPECT_EQ(PickOpenFile(nullptr, options), fs::path("/media/disc images/game.iso"));
  std::ifstream in(arguments);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all,
            "--file-selection\n--title=Select your disc image\n"
            "--file-filter=Xbox 360 disc image (*.iso) | *.iso\n"
            "--file-filter=All files (*.*) | *\n");
}

TEST_F(FilePickerTest, CancelInZenityGivesAnEmptyPath) {
  FakeZenity("exit 1");
  EXPECT_TRUE(PickOpenFile(nullptr, {"t", {}}).empty());
}

// Asks for a file from inside its frame, as the installer wizard's button does.
class AskingDialog final : public ImGuiDialog {
 public:
  AskingDialog(ImGuiDrawer* drawer, fs::path& picked, bool& asked)
      : ImGuiDialog(drawer), picked_(picked), asked_(asked) {}
  void OnDraw(ImGuiIO&) override {
    ImGui::Begin("wizard");
    if (!asked_) {
      asked_ = true;
      picked_ = PickOpenFile(imgui_drawer(), {"Select your disc image", {}});
    }
    ImGui::TextUnformatted("still drawing after the pick");
    ImGui::End();
  }

 private:
  fs::path& picked_;
  bool& asked_;
};

TEST_F(FilePickerTest, WithoutZenityThePlayerTypesThePathIntoTheWindow) {
  REX_REQUIRE_DISPLAY();
  setenv("PATH", folder_.c_str(), 1);  // no zenity anywhere
  fs::path image = folder_ / "disc.iso";
  std::ofstream(image) << "x";
  for (bool from_a_dialog : {false, true}) {
    SCOPED_TRACE(from_a_dialog ? "asked inside a dialog's frame" : "asked outside a frame");
    SDLWindowedAppContext context;
    ASSERT_TRUE(context.Initialize());
    auto window = Window::Create(context, "picker", 800, 450);
    ASSERT_TRUE(window->Open());
    ImGuiDrawer drawer(window.get(), 64);
    window->Paint();
    const std::uint32_t window_id = window->sdl_window_id();
    std::atomic<bool> picked_done = false;
    // Types the path and presses Enter once the field is up; closes the window if that fails.
    std::thread player([&] {
      SDL_Delay(400);
      // SDL carries at most 31 bytes of text per event.
      const std::string typed = image.string();
      for (std::size_t at = 0; at < typed.size(); at += 16) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        text.text.windowID = window_id;
        std::snprintf(text.text.text, sizeof(text.text.text), "%s", typed.substr(at, 16).c_str());
        SDL_PushEvent(&text);
      }
      SDL_Delay(200);
      for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event key{};
        key.type = type;
        key.key.windowID = window_id;
        key.key.keysym.scancode = SDL_SCANCODE_RETURN;
        key.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&key);
        SDL_Delay(100);
      }
      for (int waited = 0; waited < 5000 && !picked_done; waited += 10) SDL_Delay(10);
      if (picked_done) return;
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = window_id;
      SDL_PushEvent(&close);
    });
    fs::path picked;
    if (from_a_dialog) {
      bool asked = false;
      AskingDialog wizard(&drawer, picked, asked);
      window->Paint();  // the pick runs inside this frame
      EXPECT_TRUE(asked);
      EXPECT_EQ(drawer.dialog_count(), 1u) << "only the wizard is left";
      window->Paint();
    } else {
      picked = PickOpenFile(&drawer, {"Select your disc image", {}});
      EXPECT_EQ(drawer.dialog_count(), 0u) << "the path field is gone afterwards";
    }
    picked_done = true;
    player.join();
    EXPECT_EQ(picked, image);
  }
}

TEST_F(FilePickerTest, WithoutZenityOrWindowNothingIsPicked) {
  setenv("PATH", folder_.c_str(), 1);
  EXPECT_TRUE(PickOpenFile(nullptr, {"t", {}}).empty());
}

}  // namespace
}  // namespace rex::ui
