// What PlayTarnwell.exe writes beside itself under Wine: the shipped icon
// sets and texture files, the button-prompt overlays, and the music file.
#include <gtest/gtest.h>
#include <windows.h>
// GDI+ needs the COM declarations of windows.h first.
#include <gdiplus.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher_process.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::LauncherFolder;
using launcher_test::LauncherProcess;
using launcher_test::PostAndSettle;

using launcher_test::kExitTimeoutMs;
using launcher_test::kStartTimeoutMs;
// Both paths are relative to the launcher's folder. Load and Exists take the same constant, so a
// size check and a deletion check look at the same file.
constexpr const wchar_t* kPromptOverlay = L"textures\\2D1098B531AA9CA8.overlay.png";
constexpr const wchar_t* kShoulderOverlay = L"textures\\51AA9FBD20140C6D.overlay.png";
// These are file names without their extension. Each must be present in each folder of kIconSets,
// so a fresh folder is checked for 17 x 3 = 51 icons.
constexpr const wchar_t* kIconNames[] = {L"Circle",
                                         L"Create",
                                         L"Cross",
                                         L"L1",
                                         L"L2",
                                         L"Left Stick All",
                                         L"Left Stick Click",
                                         L"Left Stick Left-Right",
                                         L"Options",
                                         L"R1",
                                         L"R2",
                                         L"Right Stick Click",
                                         L"Right Stick Left-Right",
                                         L"Right Stick Up-Down",
                                         L"Right Stick",
                                         L"Square",
                                         L"Triangle"};
constexpr const wchar_t* kIconSets[] = {L"ps_fullsolid", L"ps_solid", L"ps_outline"};

// Owns a decoded picture. With no bitmap the size reads as 0 by 0, so a missing file fails a size
// check instead of crashing; Alpha and Square have no such guard and need a loaded bitmap. An
// Image must be gone before TearDown shuts GDI+ down, which holds for locals of a test body.
struct Image {
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  UINT width() const { return bitmap ? bitmap->GetWidth() : 0; }
  UINT height() const { return bitmap ? bitmap->GetHeight() : 0; }
  BYTE Alpha(int x, int y) const {
    Gdiplus::Color colour;
    bitmap->GetPixel(x, y, &colour);
    return colour.GetAlpha();
  }
  // The pixels of a square of the image, row by row.
  std::vector<Gdiplus::ARGB> Square(int x, int y, int side) const {
    // The values hold alpha as well as colour, so two equal vectors mean that the squares look
    // alike in every pixel, transparent ones included.
    std::vector<Gdiplus::ARGB> pixels;
    for (int row = y; row < y + side; ++row) {
      for (int column = x; column < x + side; ++column) {
        Gdiplus::Color colour;
        bitmap->GetPixel(column, row, &colour);
        pixels.push_back(colour.GetValue());
      }
    }
    return pixels;
  }
};

class ShippedFiles : public testing::Test {
 protected:
  // GDI+ has to run before the first Load. A fatal failure here makes GoogleTest skip the test's
  // body.
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    folder_.AddGameProgram(L"tarnwell.exe");
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

  // Starts the launcher, waits for its window and closes it again.
  void RunOnce() {
    // An ASSERT in this helper leaves only the helper, and the calling test goes on to its own
    // checks. Waiting for the exit matters: files are read or changed only after the launcher has
    // finished with them.
    LauncherProcess process(folder_);
    HWND window = process.WaitForWindow(kStartTimeoutMs);
    ASSERT_NE(window, nullptr);
    PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
  }

  Image Load(const std::wstring& name) const {
    Image image;
    // FromFile reports a missing or unreadable file through the bitmap's status, not through a
    // null pointer. Dropping such a bitmap turns both failures into the empty Image that callers
    // test for.
    image.bitmap.reset(Gdiplus::Bitmap::FromFile((folder_.path() / name).c_str()));
    if (image.bitmap && image.bitmap->GetLastStatus() != Gdiplus::Ok) image.bitmap.reset();
    return image;
  }

  LauncherFolder folder_;
  ULONG_PTR token_ = 0;
};

TEST_F(ShippedFiles, FreshFolderGetsEveryFileAndItsKeyboardOverlays) {
  RunOnce();
  for (const wchar_t* set : kIconSets) {
    for (const wchar_t* name : kIconNames) {
      // For example, the set ps_solid and the name L2 give prompts\ps_solid\L2.png.
      const std::wstring path = std::wstring(L"prompts\\") + set + L"\\" + name + L".png";
      const Image icon = Load(path);
      EXPECT_EQ(icon.width(), 256u) << launcher_test::ToUtf8(path);
      EXPECT_EQ(icon.height(), 256u) << launcher_test::ToUtf8(path);
      // The size checks above do not stop the test, so a missing icon gets this far with a null
      // bitmap. The guard lets the loop report it and go on to the remaining icons.
      if (icon.bitmap) {
        EXPECT_EQ(icon.Alpha(0, 0), 0) << "the corners are transparent";
      }
    }
  }
  EXPECT_NE(
      folder_.ReadFile(L"prompts\\LICENSE-icons.txt").find("Creative Commons Attribution 3.0"),
      std::string::npos);
  EXPECT_NE(folder_.ReadFile(L"prompts\\README.txt").find("Right Stick Up-Down.png"),
            std::string::npos);
  EXPECT_NE(folder_.ReadFile(L"textures\\README.txt").find(".overlay.png"), std::string::npos);
  const Image logo = Load(L"textures\\6E42BC7CF738BCF0.png");
  EXPECT_EQ(logo.width(), 1024u);
  EXPECT_EQ(logo.height(), 512u);

  // Keyboard prompts (the default) with the mouse-and-keyboard mode on (the
  // default): caps over the cells, alpha 0 (the game's texture) elsewhere.
  const Image prompts = Load(kPromptOverlay);
  // Fatal, unlike the logo's checks, because the Alpha calls below would use a null bitmap if the
  // overlay had not loaded.
  ASSERT_EQ(prompts.width(), 1024u);
  ASSERT_EQ(prompts.height(), 1024u);
  // The cells are 128 pixels wide in this overlay, so (64, 64) is the middle of the top left one
  // and (2, 2) lies just inside its corner.
  EXPECT_EQ(prompts.Alpha(64, 64), 255) << "the A cap";
  EXPECT_EQ(prompts.Alpha(2, 2), 0) << "the margin of the A cell";
  EXPECT_EQ(prompts.Alpha(500, 500), 0) << "no cell there";
  const Image shoulders = Load(kShoulderOverlay);
  ASSERT_EQ(shoulders.width(), 2048u);
  ASSERT_EQ(shoulders.height(), 2048u);
  EXPECT_EQ(shoulders.Alpha(1648 + 32, 30), 255) << "the left shoulder cap";
  EXPECT_EQ(shoulders.Alpha(1000, 1000), 0);
}

TEST_F(ShippedFiles, ExistingFoldersKeepWhatTheyHold) {
  RunOnce();
  // The two deletions differ on purpose: a whole set folder goes, but only one file of another
  // set. The second start restores the first and leaves the second alone, so it is the folder's
  // absence that brings icons back, not a single file's.
  fs::remove_all(folder_.path() / L"prompts\\ps_outline");
  fs::remove(folder_.path() / L"prompts\\ps_solid\\Cross.png");
  folder_.WriteFile(L"prompts\\LICENSE-icons.txt", "mine");
  folder_.WriteFile(L"textures\\6E42BC7CF738BCF0.png", "mine");
  RunOnce();
  EXPECT_TRUE(folder_.Exists(L"prompts\\ps_outline\\Triangle.png"));
  EXPECT_FALSE(folder_.Exists(L"prompts\\ps_solid\\Cross.png"));
  // Text in place of a picture must survive too: what already exists is kept by its name, whatever
  // it contains.
  EXPECT_EQ(folder_.ReadFile(L"prompts\\LICENSE-icons.txt"), "mine");
  EXPECT_EQ(folder_.ReadFile(L"textures\\6E42BC7CF738BCF0.png"), "mine");
}

TEST_F(ShippedFiles, PromptStylesDrawIconsOrDeleteTheOverlays) {
  // Both settings files are written anew before each start, so a run depends only on its two
  // arguments and not on what the previous run left in them.
  const auto run_with = [this](const char* style, const char* layout) {
    folder_.WriteFile(L"launcher.ini", std::string(launcher_test::kFirstRunSettled) +
                                           "launcher_prompt_style = " + style + "\r\n");
    folder_.WriteFile(L"tarnwell.toml", std::string("tw_pad_layout = \"") + layout + "\"\r\n");
    RunOnce();
  };
  run_with("ps_solid", "original");
  Image original = Load(kPromptOverlay);
  ASSERT_EQ(original.width(), 1024u);
  // The left-trigger cell (96, 64) in texture pixels: alpha 1 where the
  // round icon leaves the cell's corner, the L2 icon in the middle.
  EXPECT_EQ(original.Alpha(4 * 96 + 1, 4 * 64 + 1), 1);
  // The overlay has four pixels for each texture pixel, so the 32-pixel cell at (96, 64) covers x
  // 384 to 511 and y 256 to 383. Its middle is (448, 320), and the corner tested above is (385,
  // 257).
  EXPECT_EQ(original.Alpha(4 * 112, 4 * 80), 255);
  const auto left_trigger = original.Square(4 * 96, 4 * 64, 128);
  const auto right_trigger = original.Square(4 * 128, 4 * 64, 128);
  // Without this difference the swap checks below would pass even if the layout changed nothing.
  EXPECT_NE(left_trigger, right_trigger);
  // GDI+ keeps a picture's file locked while its bitmap lives, so the bitmap goes before the next
  // start has to replace the overlay.
  original.bitmap.reset();

  run_with("ps_solid", "qc");
  Image swapped = Load(kPromptOverlay);
  ASSERT_EQ(swapped.width(), 1024u);
  EXPECT_TRUE(swapped.Square(4 * 96, 4 * 64, 128) == right_trigger)
      << "R2 in the left-trigger cell";
  EXPECT_TRUE(swapped.Square(4 * 128, 4 * 64, 128) == left_trigger);
  swapped.bitmap.reset();

  // The runs before this one left a prompt overlay in the folder, so its absence now means that
  // this start deleted it.
  run_with("xbox", "original");
  EXPECT_FALSE(folder_.Exists(kPromptOverlay));
  EXPECT_FALSE(folder_.Exists(kShoulderOverlay));
}

// Wine has no sound device here: the music file is extracted and removed
// again, and the failed MCI open does not stop the launcher.
TEST_F(ShippedFiles, MusicFileLivesWhileTheLauncherRuns) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // Counts files named twm*.ogg in the temporary folder; rfind with position 0 is a test for the
  // prefix.
  const auto music_files = [&temp] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(temp)) {
      const std::wstring name = entry.path().filename().wstring();
      if (name.rfind(L"twm", 0) == 0 && entry.path().extension() == L".ogg") ++count;
    }
    return count;
  };
  // Files left by other runs may match too, so the test compares with this starting count instead
  // of expecting exactly one and then none.
  const int before = music_files();
  // RunOnce would not do here, because the file has to be counted while the launcher is still
  // running.
  LauncherProcess process(folder_);
  HWND window = process.WaitForWindow(kStartTimeoutMs);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(music_files(), before + 1);
  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_EQ(process.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_EQ(music_files(), before);
}

}  // namespace
