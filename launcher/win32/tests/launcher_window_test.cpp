// PlayTarnwell.exe end to end under Wine: the window, its picture, the keys,
// the mouse and the game start.
#include <gtest/gtest.h>
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings_schema.h"
#include "core/toml_value_forms.h"
#include "game_view.h"
#include "launcher_process.h"
#include "settings_file_limit.h"
#include "toml_fixtures.h"

namespace {

using launcher_test::CaptureClientWhen;
using launcher_test::LauncherFolder;
using launcher_test::LauncherProcess;
using launcher_test::PostAndSettle;
using launcher_test::Screenshot;

using launcher_test::kExitTimeoutMs;
using launcher_test::kStartTimeoutMs;
constexpr uint64_t kUsaXexSize = 10080256;
constexpr int kButtonLeft[3] = {816, 966, 1116};
constexpr int kButtonWidth = 140;
constexpr int kButtonTop = 652;
constexpr int kButtonBottom = 696;

LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

LPARAM ButtonCentre(int index) {
  return Point(kButtonLeft[index] + kButtonWidth / 2, (kButtonTop + kButtonBottom) / 2);
}

void MovePointer(HWND window, LPARAM client_point) {
  POINT point{GET_X_LPARAM(client_point), GET_Y_LPARAM(client_point)};
  ClientToScreen(window, &point);
  SetCursorPos(point.x, point.y);
  Sleep(250);
}

// Mean brightness of a strip inside a button, clear of border and label.
double ButtonFill(const Screenshot& shot, int index) {
  int left = kButtonLeft[index];
  return shot.MeanBrightness(left + 4, kButtonTop + 4, left + 14, kButtonBottom - 4);
}

// The button that is drawn lit (hovered or focused), or -1 when none stands out.
int LitButton(const Screenshot& shot) {
  int lit = -1;
  for (int i = 0; i < 3; ++i) {
    bool brighter = true;
    for (int j = 0; j < 3; ++j) {
      if (j != i && ButtonFill(shot, i) < ButtonFill(shot, j) + 8) brighter = false;
    }
    if (brighter) lit = i;
  }
  return lit;
}

// The lit button once the screen shows the launcher caught up with `expected`,
// or the last one seen when it does not within kPictureTimeoutMs.
int LitButtonSoon(HWND window, int expected) {
  return LitButton(CaptureClientWhen(
      window, [expected](const Screenshot& shot) { return LitButton(shot) == expected; },
      launcher_test::kPictureTimeoutMs));
}

// Moves the focus from button `focused` to the next one with Tab and waits until the screen shows
// it: every message posted to the window before has then been handled. False when the screen did
// not show it within kPictureTimeoutMs.
bool HandledEarlierMessages(HWND window, int focused) {
  PostMessageW(window, WM_KEYDOWN, VK_TAB, 0);
  const int next = (focused + 1) % 3;
  return LitButtonSoon(window, next) == next;
}

// The start window's picture: the background picture, the logo, the control
// hint, the version line and the three buttons with PLAY lit.
testing::AssertionResult ShowsTheStartPicture(const Screenshot& shot) {
  if (shot.width != 1280 || shot.height != 720) {
    return testing::AssertionFailure() << shot.width << " x " << shot.height << " pixels";
  }
  std::string missing;
  // The background picture, not the flat fill: the sky holds many shades.
  int differing = 0;
  for (int x = 700; x < 1280; x += 5) {
    if (shot.At(x, 40) != 0x0C0E12 && shot.At(x, 40) != shot.At(700, 40)) ++differing;
  }
  if (differing <= 10) missing += "background picture missing; ";

  // The logo's brass letters in the upper left.
  int brass = 0;
  for (int y = 90; y < 180; ++y) {
    for (int x = 60; x < 560; ++x) {
      uint32_t p = shot.At(x, y);
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r > 160 && g > 120 && b < 140 && r > b + 40) ++brass;
    }
  }
  if (brass <= 2000) missing += "logo missing; ";

  if (shot.CountBright(20, 688, 320, 706, 150) <= 60) missing += "control hint missing; ";
  if (shot.CountBright(880, 12, 1260, 30, 90) <= 60) missing += "version line missing; ";

  for (int i = 0; i < 3; ++i) {
    int left = kButtonLeft[i];
    const std::string button = "button " + std::to_string(i);
    // Border on the left edge, light label in the middle, dark fill between.
    if (shot.CountBright(left, kButtonTop + 8, left + 2, kButtonBottom - 8, 170) <= 20) {
      missing += button + " border missing; ";
    }
    if (shot.CountBright(left + 30, kButtonTop + 10, left + 110, kButtonBottom - 10, 180) <= 15) {
      missing += button + " label missing; ";
    }
    if (ButtonFill(shot, i) >= 70) missing += button + " fill too bright; ";
  }
  if (LitButton(shot) != 0) missing += "PLAY is not the one lit (it has the focus at start); ";
  if (!missing.empty()) return testing::AssertionFailure() << missing;
  return testing::AssertionSuccess();
}

class LauncherWindow : public testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"SteamNoOverlayUIDrawing", nullptr);
    SetCursorPos(0, 0);
    folder_.AddGameProgram(L"tarnwell.exe");
  }

  HWND Start() {
    process_ = std::make_unique<LauncherProcess>(folder_);
    if (!process_->started()) return nullptr;
    return process_->WaitForWindow(kStartTimeoutMs);
  }

  LauncherFolder folder_;
  std::unique_ptr<LauncherProcess> process_;
};

TEST_F(LauncherWindow, OpensAt1280By720WithItsPicture) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);

  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 1280);
  EXPECT_EQ(client.bottom, 720);
  wchar_t title[128] = {};
  GetWindowTextW(window, title, 128);
  EXPECT_STREQ(title, L"Tarnwell Recompilation v2.0.11 | \u00ABBrassmoth\u00BB");
  LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(style & WS_MINIMIZEBOX, 0);

  Screenshot shot = CaptureClientWhen(
      window, [](const Screenshot& shot) { return bool(ShowsTheStartPicture(shot)); },
      launcher_test::kPictureTimeoutMs);
  shot.SavePng(launcher_test::TestDirectory() / L"launcher_window.png");
  EXPECT_TRUE(ShowsTheStartPicture(shot))
      << "within " << launcher_test::kPictureTimeoutMs << " ms of asking the window to repaint";

  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
}

// Every key reaches the window through the message loop; the focus wraps.
TEST_F(LauncherWindow, KeysMoveTheFocusAndEscapeCloses) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  struct Step {
    WPARAM key;
    int focused;
  };
  const Step steps[] = {{VK_TAB, 1},  {VK_RIGHT, 2}, {VK_DOWN, 0},
                        {VK_LEFT, 2}, {VK_UP, 1},    {VK_TAB, 2}};
  for (const Step& step : steps) {
    PostAndSettle(window, WM_KEYDOWN, step.key, 0);
    EXPECT_EQ(LitButtonSoon(window, step.focused), step.focused) << "after key " << step.key;
  }
  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
}

TEST_F(LauncherWindow, EnterOnExitCloses) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  PostAndSettle(window, WM_KEYDOWN, VK_LEFT, 0);
  PostAndSettle(window, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_FALSE(folder_.Exists(L"game-record.txt"));
}

TEST_F(LauncherWindow, MouseActsOnlyWhenPressedAndReleasedOnOneButton) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);

  // The real pointer, so the leave notification sees it over the window.
  MovePointer(window, ButtonCentre(2));
  EXPECT_EQ(LitButtonSoon(window, -1), -1) << "focused PLAY and hovered Exit";
  MovePointer(window, Point(600, 300));
  EXPECT_EQ(LitButtonSoon(window, 0), 0) << "hover cleared";
  MovePointer(window, ButtonCentre(1));
  SetCursorPos(0, 0);
  Sleep(250);
  EXPECT_EQ(LitButtonSoon(window, 0), 0) << "hover cleared on leaving the window";

  // Pressed on PLAY, released over Exit: nothing happens.
  PostAndSettle(window, WM_LBUTTONDOWN, MK_LBUTTON, ButtonCentre(0));
  PostAndSettle(window, WM_LBUTTONUP, 0, ButtonCentre(2));
  ASSERT_TRUE(HandledEarlierMessages(window, 0)) << "the focus did not move on from PLAY";
  EXPECT_EQ(process_->WaitForExit(500), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_FALSE(folder_.Exists(L"game-record.txt"));

  PostAndSettle(window, WM_LBUTTONDOWN, MK_LBUTTON, ButtonCentre(2));
  PostAndSettle(window, WM_LBUTTONUP, 0, ButtonCentre(2));
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
}

TEST_F(LauncherWindow, FailedStartIsReportedAndTheLauncherStaysOpen) {
  std::filesystem::remove(folder_.path() / L"tarnwell.exe");
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  PostAndSettle(window, WM_KEYDOWN, VK_RETURN, 0);

  HWND box = process_->WaitForTopLevel(L"#32770", L"Tarnwell Recompilation", 10000);
  ASSERT_NE(box, nullptr) << "no error message box";
  wchar_t text[256] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 256);
  EXPECT_STREQ(text,
               L"Failed to launch tarnwell.exe.\nMake sure it exists next to PlayTarnwell.exe.");
  PostMessageW(box, WM_COMMAND, IDOK, 0);

  // The launcher takes keys again once the box is gone, and stays.
  ASSERT_TRUE(HandledEarlierMessages(window, 0)) << "the focus did not move on from PLAY";
  EXPECT_EQ(process_->WaitForExit(500), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(IsWindow(window));
  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
}

// The start-up repair must add the missing keys; when its write fails the
// player is told and the old file stays as it was.
TEST_F(LauncherWindow, FailedSettingsRepairIsReported) {
  const std::string settings = "vsync = true\r\n";
  folder_.WriteFile(L"tarnwell.toml", settings);
  // The repair writes beside the file first; a folder in that place makes the write fail.
  std::filesystem::create_directory(folder_.path() / L"tarnwell.toml.tmp");

  process_ = std::make_unique<LauncherProcess>(folder_);
  HWND box = process_->WaitForTopLevel(L"#32770", L"TWLauncher \u2014 Save error", kStartTimeoutMs);
  ASSERT_NE(box, nullptr) << "no save error message";
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  std::wstring path = (folder_.path() / L"tarnwell.toml").wstring();
  EXPECT_EQ(std::wstring(text), L"Failed to write settings to:\n" + path +
                                    L"\n\nCheck file permissions and disk space.");
  PostMessageW(box, WM_COMMAND, IDOK, 0);

  HWND window = process_->WaitForWindow(kStartTimeoutMs);
  ASSERT_NE(window, nullptr) << "the launcher goes on after the message";
  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
  std::ifstream in(folder_.path() / L"tarnwell.toml", std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, settings);
}

// A tarnwell.toml the game cannot read, even one whose value nests 200,000
// deep or whose keys nest 50,000 deep, or one larger than it reads: the
// launcher starts, says so once over its window with the file and the first
// bad line (or the file's size), and leaves the file as it is.
TEST_F(LauncherWindow, SettingsFileTheGameCannotReadIsNamedOnce) {
  using launcher::testing::DeepKey;
  using launcher::testing::DeepKeyFileOf;
  using launcher::testing::DeeplyNestedFile;
  using launcher::testing::Nesting;
  const std::wstring ellipsis = L"\u2026";
  std::wstring shown_key;  // the first 100 characters of a.a.a...
  for (int i = 0; i < 100; ++i) shown_key += i % 2 == 0 ? L'a' : L'.';
  const std::wstring first_bad = L"First line that is not valid TOML, line ";
  const struct {
    const char* name;
    std::string text;
    std::wstring line;        // what is wrong, and where
    std::uintmax_t size = 0;  // when set, the file is made this long, with zero bytes
  } cases[] = {
      // Named in words, not quoted as the bytes of line 1.
      {"UTF-16", std::string("\xFF\xFEv\0s\0y\0n\0c\0 \0=\0 \0f\0a\0l\0s\0e\0\r\0\n\0", 30),
       L"It is saved as UTF-16; the game reads UTF-8. Save it as UTF-8 in a text editor."},
      {"lines ended by a lone CR", "# mine\rvsync = false\rwindow_width = 800\r",
       L"Line 1 ends with a carriage return (CR) alone; the game reads only lines that end with "
       L"LF or CR LF. Save the file with Windows (CR LF) line ends in a text editor:\n# mine"},
      {"stray line",
       "# my comment\r\nvsync = false\r\nthis line is not toml\r\n[log_levels]\r\n"
       "core = \"debug\"\r\n[Display]\r\nmy_key = 1\r\n",
       first_bad + L"3:\nthis line is not toml"},
      {"a value only the game's reader refuses",
       "vsync = false\r\nfullscreen = yes\r\n[Display]\r\nmy_key = 1\r\n",
       first_bad + L"2:\nfullscreen = yes"},
      {"arrays on one line", DeeplyNestedFile(Nesting::Arrays, 200000, true),
       first_bad + L"1:\na = " + std::wstring(96, L'[') + ellipsis},
      {"inline tables on lines, which nest their keys too deeply first",
       DeeplyNestedFile(Nesting::InlineTables, 200000, false), first_bad + L"257:\n b = {"},
      {"a dotted key", DeepKeyFileOf(DeepKey::Dotted, 50000).text,
       first_bad + L"2:\n" + shown_key + ellipsis},
      {"a table header", DeepKeyFileOf(DeepKey::Header, 50000).text,
       first_bad + L"2:\n[" + shown_key.substr(0, 99) + ellipsis},
      {"a byte larger than the game reads", "vsync = false\r\n",
       L"It is 67108865 bytes; the game reads settings files of at most 64 MiB. Make it smaller "
       L"in a text editor.",
       rex::kMaxSettingsFileBytes + 1},
  };
  const std::wstring path = (folder_.path() / L"tarnwell.toml").wstring();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.WriteFile(L"tarnwell.toml", c.text);
    if (c.size != 0) std::filesystem::resize_file(folder_.path() / L"tarnwell.toml", c.size);
    HWND window = Start();
    ASSERT_NE(window, nullptr) << "the launcher did not start";
    HWND box = process_->WaitForTopLevel(L"#32770", L"Tarnwell Recompilation", kStartTimeoutMs);
    ASSERT_NE(box, nullptr) << "no notice";
    EXPECT_EQ(GetWindow(box, GW_OWNER), window) << "the notice belongs to the start window";
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    EXPECT_EQ(std::wstring(text),
              L"The game cannot read its settings file, so it will start with default settings. "
              L"The launcher left the file unchanged:\n" +
                  path + L"\n\n" + c.line);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // A second notice would be shown before the launcher takes the next key.
    ASSERT_TRUE(HandledEarlierMessages(window, 0)) << "the focus did not move on from PLAY";
    EXPECT_EQ(process_->WaitForTopLevel(L"#32770", nullptr, 0), nullptr) << "a second message";
    const std::string kept = folder_.ReadFile(L"tarnwell.toml");
    if (c.size == 0) {
      EXPECT_EQ(kept, c.text);
    } else {
      EXPECT_TRUE(kept == c.text + std::string(c.size - c.text.size(), '\0')) << "changed";
    }
    EXPECT_FALSE(folder_.Exists(L"tarnwell.toml.backup"));
    PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
  }
}

// The launcher.ini settings are no settings of the game's: a table or a
// dotted key of tarnwell.toml named for one holds settings that the game
// reads. A file that gives every setting, many of them in such tables, is
// left byte for byte by a start, and the game still reads vsync = false.
TEST_F(LauncherWindow, SettingsInTablesNamedForLauncherSettingsAreLeftByteForByte) {
  launcher::BuildSettingsSchema();
  std::vector<std::string> lines;
  for (const launcher::SettingEntry& row : launcher::SettingsSchema()) {
    if (launcher::IsLauncherIniSetting(row.key) || row.key == "vsync" || row.key == "fullscreen") {
      continue;
    }
    lines.push_back(row.key + " = " + *launcher::FormatTomlValue(row) + "\r\n");
  }
  std::string text = "# mine\r\nlauncher_steam_overlay.fullscreen = true\r\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == lines.size() / 3) text += "\r\n[launcher_language]\r\nvsync = false\r\n";
    if (i == 2 * lines.size() / 3) text += "\r\n[launcher_prompt_style.keys]\r\n";
    text += lines[i];
  }
  const std::optional<std::map<std::string, std::string>> game =
      launcher::testing::GameViewOf(text);
  ASSERT_TRUE(game);
  ASSERT_EQ(game->at("vsync"), "false");
  ASSERT_EQ(game->at("fullscreen"), "true");
  folder_.WriteFile(L"tarnwell.toml", text);

  HWND window = Start();
  ASSERT_NE(window, nullptr) << "the launcher did not start";
  // A notice would be shown before the launcher takes the next key.
  ASSERT_TRUE(HandledEarlierMessages(window, 0)) << "the focus did not move on from PLAY";
  EXPECT_EQ(process_->WaitForTopLevel(L"#32770", nullptr, 0), nullptr) << "a message";
  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_EQ(folder_.ReadFile(L"tarnwell.toml"), text);
  EXPECT_FALSE(folder_.Exists(L"tarnwell.toml.backup"));
}

// A Steam Deck start on a tarnwell.toml the game cannot read: the preset is
// saved into the file, and the notice over the window says so, with the line
// to mend as the file now numbers it; a preset that mended the file leaves
// nothing to tell.
TEST_F(LauncherWindow, DeckPresetSavedIntoASettingsFileTheGameCannotReadIsTold) {
  struct DeckVariable {
    DeckVariable() { SetEnvironmentVariableW(L"SteamDeck", L"1"); }
    ~DeckVariable() { SetEnvironmentVariableW(L"SteamDeck", nullptr); }
  } deck;
  const std::string stray = "this line is not toml";
  const struct {
    const char* name;
    std::string text;
    bool told;
  } cases[] = {
      {"a stray line in a table, below the preset's added lines",
       "vsync = false\r\n[Display]\r\n" + stray + "\r\nmy_key = 1\r\n", true},
      {"a value the preset replaces", "vsync = maybe\r\n", false},
  };
  const std::wstring path = (folder_.path() / L"tarnwell.toml").wstring();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.WriteFile(L"launcher.ini", launcher_test::kFirstRunSettled);
    folder_.WriteFile(L"tarnwell.toml", c.text);
    process_ = std::make_unique<LauncherProcess>(folder_);
    HWND preset = process_->WaitForTopLevel(L"#32770", L"Steam Deck preset", kStartTimeoutMs);
    ASSERT_NE(preset, nullptr) << "no preset message";
    PostMessageW(preset, WM_COMMAND, IDOK, 0);
    HWND window = process_->WaitForWindow(kStartTimeoutMs);
    ASSERT_NE(window, nullptr) << "the launcher did not start";
    const std::string saved = folder_.ReadFile(L"tarnwell.toml");
    EXPECT_NE(saved.find("window_height = 800\r\n"), std::string::npos) << saved;
    if (c.told) {
      HWND box = process_->WaitForTopLevel(L"#32770", L"Tarnwell Recompilation", kStartTimeoutMs);
      ASSERT_NE(box, nullptr) << "no notice";
      const std::size_t at = saved.find(stray);
      ASSERT_NE(at, std::string::npos);
      const std::wstring line =
          std::to_wstring(std::count(saved.begin(), saved.begin() + at, '\n') + 1);
      EXPECT_NE(line, L"3") << "the preset's lines stand above the stray line";
      wchar_t text[1024] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 1024);
      EXPECT_EQ(std::wstring(text),
                L"The launcher saved its first-run settings (the Steam Deck preset or the native "
                L"renderer) into the settings file, but the game still cannot read it, so it will "
                L"start with default settings until line " +
                    line + L" is corrected:\n" + path +
                    L"\n\nFirst line that is not valid TOML, line " + line +
                    L":\nthis line is not toml");
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    // A further notice would be shown before the launcher takes the next key.
    ASSERT_TRUE(HandledEarlierMessages(window, 0)) << "the focus did not move on from PLAY";
    EXPECT_EQ(process_->WaitForTopLevel(L"#32770", nullptr, 0), nullptr) << "a further message";
    EXPECT_NE(folder_.ReadFile(L"launcher.ini").find("deck_preset_applied = 1"), std::string::npos);
    PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
  }
}

// The first start asks once about the native renderer, before the window;
// Yes switches it on in a new tarnwell.toml and is recorded.
TEST_F(LauncherWindow, FirstStartOffersTheNativeRenderer) {
  std::filesystem::remove(folder_.path() / L"launcher.ini");
  process_ = std::make_unique<LauncherProcess>(folder_);
  HWND box = process_->WaitForTopLevel(L"#32770", L"Try the native renderer?", kStartTimeoutMs);
  ASSERT_NE(box, nullptr) << "no offer";
  PostMessageW(box, WM_COMMAND, IDYES, 0);
  HWND window = process_->WaitForWindow(kStartTimeoutMs);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(folder_.ReadFile(L"tarnwell.toml").find("\r\ntw_native_render = true\r\n"),
            std::string::npos);
  EXPECT_NE(folder_.ReadFile(L"launcher.ini").find("launcher_native_offer_v2 = yes\r\n"),
            std::string::npos);
  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
}

// A Yes whose save the file refuses says why, and the question comes again
// at the next start.
TEST_F(LauncherWindow, RefusedSaveOfTheOfferSaysWhy) {
  std::filesystem::remove(folder_.path() / L"launcher.ini");
  folder_.WriteFile(L"tarnwell.toml", "tw_native_render.mode = 1\r\n");
  process_ = std::make_unique<LauncherProcess>(folder_);
  HWND offer = process_->WaitForTopLevel(L"#32770", L"Try the native renderer?", kStartTimeoutMs);
  ASSERT_NE(offer, nullptr) << "no offer";
  PostMessageW(offer, WM_COMMAND, IDYES, 0);
  HWND box = process_->WaitForTopLevel(L"#32770", L"TWLauncher \u2014 Save error", kStartTimeoutMs);
  ASSERT_NE(box, nullptr) << "no message";
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  EXPECT_EQ(std::wstring(text),
            L"Native Renderer (test): \"true\"\n\nThe settings file uses this name for something "
            L"other than a setting, so the value cannot be saved, and nothing was saved.");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  HWND window = process_->WaitForWindow(kStartTimeoutMs);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(folder_.ReadFile(L"launcher.ini").find("launcher_native_offer_v2"), std::string::npos);
  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
}

// Four arguments after the program hand the process to the update helper;
// fewer start the launcher as usual.
TEST_F(LauncherWindow, UpdateHelperModeNeedsFourArguments) {
  {
    // The helper's log goes to a temporary folder of this test, so that no
    // later launcher start in this prefix sees a failed update.
    const std::filesystem::path temp = folder_.path() / L"helper-temp";
    std::filesystem::create_directories(temp);
    wchar_t saved[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    LauncherProcess helper(folder_, L"--apply-update C:\\x.zip C:\\dest 12 extra");
    SetEnvironmentVariableW(L"TMP", saved);
    ASSERT_TRUE(helper.started());
    EXPECT_EQ(helper.WaitForExit(kExitTimeoutMs), 1u) << "aborted: the archive is not there";
    EXPECT_EQ(helper.WaitForWindow(0), nullptr) << "the helper shows no launcher window";
  }
  LauncherProcess launcher(folder_, L"--apply-update C:\\x.zip C:\\dest");
  HWND window = launcher.WaitForWindow(kStartTimeoutMs);
  ASSERT_NE(window, nullptr);
  PostAndSettle(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(launcher.WaitForExit(kExitTimeoutMs), 0u);
}

struct PlayCase {
  const char* name;
  uint64_t xex_size;
  bool usa_program;
  const char* launcher_ini;  // null: no file
  const wchar_t* expected_program;
  const char* expected_overlay_variable;
};

void PrintTo(const PlayCase& c, std::ostream* out) { *out << c.name; }

class PlayStartsTheGame : public LauncherWindow, public testing::WithParamInterface<PlayCase> {};

TEST_P(PlayStartsTheGame, WithItsCommandLineFolderAndEnvironment) {
  const PlayCase& c = GetParam();
  folder_.WriteDefaultXex(c.xex_size);
  if (c.usa_program) folder_.AddGameProgram(L"tarnwell_usa.exe");
  if (c.launcher_ini != nullptr) {
    folder_.WriteFile(L"launcher.ini",
                      std::string(launcher_test::kFirstRunSettled) + c.launcher_ini);
  }

  HWND window = Start();
  ASSERT_NE(window, nullptr);
  PostAndSettle(window, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u) << "the launcher ends after the start";

  std::vector<std::string> record = folder_.ReadGameRecord(kExitTimeoutMs);
  ASSERT_EQ(record.size(), 4u) << "the game program did not run";
  std::wstring program = (folder_.path() / c.expected_program).wstring();
  EXPECT_EQ(record[0], launcher_test::ToUtf8(L"\"" + program + L"\" --game_data_root assets"));
  EXPECT_EQ(_stricmp(record[1].c_str(), launcher_test::ToUtf8(folder_.path().wstring()).c_str()), 0)
      << record[1];
  EXPECT_EQ(_stricmp(record[2].c_str(), launcher_test::ToUtf8(program).c_str()), 0) << record[2];
  EXPECT_EQ(record[3], c.expected_overlay_variable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayStartsTheGame,
    testing::Values(PlayCase{"UsaDataAndProgramOverlayOff", kUsaXexSize, true,
                             "launcher_steam_overlay = off\r\n", L"tarnwell_usa.exe", "1"},
                    PlayCase{"UsaDataWithoutUsaProgram", kUsaXexSize, false, nullptr,
                             L"tarnwell.exe", "<unset>"},
                    PlayCase{"OtherSizeOverlayOn", kUsaXexSize + 1, true,
                             "launcher_steam_overlay = on\r\n", L"tarnwell.exe", "<unset>"},
                    PlayCase{"OverlayOffInOtherCase", 0, false, "launcher_steam_overlay = Off\r\n",
                             L"tarnwell.exe", "<unset>"}),
    [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

}  // namespace
