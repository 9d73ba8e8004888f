#include "rex/ui/file_picker.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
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

// What the player's thread sees of the window: whether a text field has had the keyboard focus,
// and how many frames have been drawn.
struct FieldState {
  std::atomic<bool> focused = false;
  std::atomic<int> frames = 0;
};

// Draws nothing; tells the player's thread what it sees.
class TextFieldWatch final : public ImGuiDialog {
 public:
  TextFieldWatch(ImGuiDrawer* drawer, FieldState& state) : ImGuiDialog(drawer), state_(state) {}
  void OnDraw(ImGuiIO& io) override {
    if (io.WantTextInput) state_.focused = true;
    ++state_.frames;
  }

 private:
  FieldState& state_;
};

// Asks for a file from inside its frame, as the installer wizard's button does. The watch is
// made inside the frame too, so that it is drawn in the nested frames beside the path field.
class AskingDialog final : public ImGuiDialog {
 public:
  AskingDialog(ImGuiDrawer* drawer, fs::path& picked, bool& asked, FieldState& field)
      : ImGuiDialog(drawer), picked_(picked), asked_(asked), field_(field) {}
  void OnDraw(ImGuiIO&) override {
    ImGui::Begin("wizard");
    if (!asked_) {
      asked_ = true;
      TextFieldWatch watch(imgui_drawer(), field_);
      picked_ = PickOpenFile(imgui_drawer(), {"Select your disc image", {}});
    }
    ImGui::TextUnformatted("still drawing after the pick");
    ImGui::End();
  }

 private:
  fs::path& picked_;
  bool& asked_;
  FieldState& field_;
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
    FieldState field;
    window->Paint();
    const std::uint32_t window_id = window->sdl_window_id();
    std::atomic<bool> picked_done = false;
    // Types the path once the field has the focus and presses Enter; closes the window if that
    // fails. Slow frames (sanitizers, a busy machine) must not lose the keys: nothing is typed
    // before the field takes it, and Enter stays down for two whole frames. The window loses
    // its focus whenever another program's window takes the display's (there is no window
    // manager: the focus follows the pointer), and Dear ImGui then releases every key held down,
    // so Enter is pressed again, as a player would, until the pick has ended.
    std::thread player([&] {
      using Clock = std::chrono::steady_clock;
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
      const auto wait_until = [&](const auto& done) {
        while (!done() && !picked_done && Clock::now() < deadline) SDL_Delay(5);
        return done();
      };
      const auto frames_after = [&](int count) {
        const int until = field.frames + count;
        return [&field, until] { return field.frames >= until; };
      };
      if (wait_until([&] { return field.focused.load(); })) {
        // SDL carries at most 31 bytes of text per event.
        const std::string typed = image.string();
        for (std::size_t at = 0; at < typed.size(); at += 16) {
          SDL_Event text{};
          text.type = SDL_TEXTINPUT;
          text.text.windowID = window_id;
          std::snprintf(text.text.text, sizeof(text.text.text), "%s", typed.substr(at, 16).c_str());
          SDL_PushEvent(&text);
        }
        SDL_Event key{};
        key.key.windowID = window_id;
        key.key.keysym.scancode = SDL_SCANCODE_RETURN;
        key.key.keysym.sym = SDLK_RETURN;
        while (!picked_done && Clock::now() < deadline) {
          key.type = SDL_KEYDOWN;
          SDL_PushEvent(&key);
          wait_until(frames_after(2));
          key.type = SDL_KEYUP;
          SDL_PushEvent(&key);
          wait_until(frames_after(2));
        }
      }
      if (picked_done) return;
      ADD_FAILURE() << (field.focused
                            ? "the path was typed and Enter pressed until the time ran out"
                            : "the path field never took the keyboard focus");
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = window_id;
      SDL_PushEvent(&close);
    });
    fs::path picked;
    if (from_a_dialog) {
      bool asked = false;
      AskingDialog wizard(&drawer, picked, asked, field);
      window->Paint();  // the pick runs inside this frame
      EXPECT_TRUE(asked);
      EXPECT_EQ(drawer.dialog_count(), 1u) << "only the wizard is left";
      window->Paint();
    } else {
      {
        TextFieldWatch watch(&drawer, field);
        picked = PickOpenFile(&drawer, {"Select your disc image", {}});
      }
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
