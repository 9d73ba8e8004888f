// The settings dialog of the real PlayTarnwell.exe under Wine: opened from
// the start window, its tabs in both languages, Save and Cancel.
#include <gtest/gtest.h>
#include <windows.h>
// Common controls need windows.h first.
#include <commctrl.h>

#include <memory>
#include <string>

#include "launcher_process.h"
#include "wide_text.h"

namespace {

using launcher_test::CaptureClient;
using launcher_test::LauncherFolder;
using launcher_test::LauncherProcess;
using launcher_test::PostAndSettle;
using launcher_test::Screenshot;

using launcher_test::kExitTimeoutMs;
using launcher_test::kStartTimeoutMs;
constexpr int kSaveId = 100;
constexpr int kCancelId = 101;
constexpr int kTabStripId = 200;
// Rows of the settings table: the first row of each tab, and two Graphics rows.
constexpr int kFirstRowOfTab[7] = {0, 21, 39, 40, 89, -1, 26};
constexpr int kVsyncRow = 14;
constexpr int kWindowWidthRow = 16;
constexpr int kFsrSoftnessRow = 7;
constexpr int kShareRow = 23;  // Advanced tab
constexpr const wchar_t* kTabFiles[7] = {L"graphics", L"advanced",     L"mouse", L"controls",
                                         L"debug",    L"experimental", L"native"};

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return text;
}

// The text of another process's tooltip for its current tool: the tool
// record and the text buffer live in that process, where the control
// reads and writes them.
std::wstring CurrentTooltipText(HWND tip, DWORD process_id) {
  constexpr size_t kChars = 512;
  struct Block {
    TTTOOLINFOW tool;
    wchar_t text[kChars];
  };
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id);
  if (process == nullptr) return L"<cannot open the process>";
  auto* remote = static_cast<Block*>(
      VirtualAllocEx(process, nullptr, sizeof(Block), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  std::wstring text;
  Block local{};
  local.tool.cbSize = sizeof(local.tool);
  if (remote != nullptr && WriteProcessMemory(process, remote, &local, sizeof(local), nullptr) &&
      SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&remote->tool)) &&
      ReadProcessMemory(process, remote, &local, sizeof(local), nullptr)) {
    local.tool.lpszText = remote->text;
    WriteProcessMemory(process, remote, &local, sizeof(local), nullptr);
    SendMessageW(tip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(&remote->tool));
    if (ReadProcessMemory(process, remote, &local, sizeof(local), nullptr)) {
      local.text[kChars - 1] = 0;
      text = local.text;
    }
  }
  if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return text;
}

// The text of the tooltip that the pointer brings up over a control, or
// empty when none shows within a few seconds.
std::wstring HoverTooltip(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  SetCursorPos(0, 0);
  Sleep(200);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  struct Search {
    DWORD process;
    HWND tip;
  } search{0, nullptr};
  GetWindowThreadProcessId(control, &search.process);
  for (int attempt = 0; attempt < 50 && search.tip == nullptr; ++attempt) {
    Sleep(100);
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto* search = reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t class_name[64] = {};
          GetClassNameW(window, class_name, 64);
          if (owner != search->process || !IsWindowVisible(window) ||
              std::wstring(class_name) != TOOLTIPS_CLASSW) {
            return TRUE;
          }
          search->tip = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
  }
  const std::wstring text =
      search.tip == nullptr ? std::wstring() : CurrentTooltipText(search.tip, search.process);
  SetCursorPos(0, 0);
  return text;
}

// A picture of the window for a look at it, once its controls have all
// painted: Wine paints the child windows one after another, so two captures
// in a row must agree.
Screenshot CaptureSettled(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  Screenshot shot = CaptureClient(window);
  for (int attempt = 0; attempt < 20; ++attempt) {
    Sleep(200);
    Screenshot next = CaptureClient(window);
    if (next.pixels == shot.pixels) break;
    shot = std::move(next);
  }
  return shot;
}

// Every row label and both buttons show their whole text: measured with the
// dialog's font (Segoe UI at 14 pixels, which this prefix provides) against
// the control's width, since a label that does not fit is cut with an ellipsis.
void ExpectTextsFit(HWND dialog) {
  LOGFONTW face{};
  face.lfHeight = -14;
  face.lfWeight = FW_NORMAL;
  face.lfCharSet = DEFAULT_CHARSET;
  wcscpy(face.lfFaceName, L"Segoe UI");
  HFONT font = CreateFontIndirectW(&face);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  int labels = 0;
  for (int id = 2000; id < 2100; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) continue;
    ++labels;
    RECT client{};
    GetClientRect(control, &client);
    const std::wstring text = ItemText(dialog, id);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    EXPECT_LE(size.cx, client.right) << "label cut off: " << launcher_test::ToUtf8(text);
  }
  EXPECT_GT(labels, 80);
  for (int id : {kSaveId, kCancelId}) {
    RECT client{};
    GetClientRect(GetDlgItem(dialog, id), &client);
    const std::wstring text = ItemText(dialog, id);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    EXPECT_LE(size.cx, client.right - 8) << "button text cut off: " << launcher_test::ToUtf8(text);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
}

class SettingsDialog : public testing::Test {
 protected:
  void SetUp() override { folder_.AddGameProgram(L"tarnwell.exe"); }

  // Starts the launcher and opens the dialog. `notice`: first dismiss the
  // start window's notice of a file the game cannot read.
  HWND Open(bool notice = false) {
    process_ = std::make_unique<LauncherProcess>(folder_);
    window_ = process_->WaitForWindow(kStartTimeoutMs);
    if (window_ == nullptr) return nullptr;
    if (notice) {
      HWND box = process_->WaitForTopLevel(L"#32770", L"Tarnwell Recompilation", kStartTimeoutMs);
      if (box == nullptr) return nullptr;
      PostAndSettle(box, WM_COMMAND, IDOK, 0);
    }
    return OpenFromWindow();
  }

  // Opens the dialog with the keyboard: Tab to Settings, then Enter.
  HWND OpenFromWindow() {
    PostAndSettle(window_, WM_KEYDOWN, VK_TAB, 0);
    PostAndSettle(window_, WM_KEYDOWN, VK_RETURN, 0);
    return process_->WaitForTopLevel(L"#32770", L"Tarnwell", kStartTimeoutMs);
  }

  // Whether the launcher still runs, or how it ended: a dialog that never opened may have been
  // the end of the program.
  std::string LauncherState() {
    if (!process_) return "the launcher was not started";
    const DWORD code = process_->WaitForExit(0);
    if (code == STILL_ACTIVE) return "the launcher is still running";
    return "the launcher ended with exit code " + std::to_string(code);
  }

  void WaitUntilClosed(HWND dialog) {
    for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(50);
    EXPECT_FALSE(IsWindow(dialog));
  }

  void Close() {
    PostAndSettle(window_, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
  }

  // Walks the tabs with the arrow key, checking that each shows its own rows,
  // and keeps a picture of each.
  void VisitTabs(HWND dialog, const std::wstring& prefix) {
    HWND strip = GetDlgItem(dialog, kTabStripId);
    ASSERT_NE(strip, nullptr);
    for (int tab = 0; tab < 7; ++tab) {
      SCOPED_TRACE(tab);
      if (tab > 0) PostAndSettle(strip, WM_KEYDOWN, VK_RIGHT, 0);
      EXPECT_EQ(SendMessageW(strip, TCM_GETCURSEL, 0, 0), tab);
      for (int other = 0; other < 7; ++other) {
        if (kFirstRowOfTab[other] < 0) continue;
        HWND label = GetDlgItem(dialog, 2000 + kFirstRowOfTab[other]);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(IsWindowVisible(label) != FALSE, other == tab) << other;
      }
      if (kFirstRowOfTab[tab] >= 0) {
        const auto has_text = [](const Screenshot& shot) {
          return shot.CountBright(0, 60, shot.width, shot.height - 60, 200) > 200;
        };
        EXPECT_TRUE(has_text(
            launcher_test::CaptureClientWhen(dialog, has_text, launcher_test::kPictureTimeoutMs)))
            << "no text on the page within " << launcher_test::kPictureTimeoutMs << " ms";
      }
      CaptureSettled(dialog).SavePng(launcher_test::TestDirectory() /
                                     (L"settings_" + prefix + kTabFiles[tab] + L".png"));
    }
  }

  LauncherFolder folder_;
  std::unique_ptr<LauncherProcess> process_;
  HWND window_ = nullptr;
};

TEST_F(SettingsDialog, OpensFromTheWindowWithItsTabsLaidOut) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr) << "no settings dialog; " << LauncherState();
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.bottom, 630) << "the Controls tab's 16 lines decide the height";
  EXPECT_EQ(ItemText(dialog, 2000), L"Render Target Path");
  EXPECT_EQ(ItemText(dialog, kSaveId), L"Save && Close");
  RECT save{};
  GetWindowRect(GetDlgItem(dialog, kSaveId), &save);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&save), 2);
  EXPECT_EQ(save.bottom, client.bottom - 18);
  EXPECT_EQ(save.left, client.right - 240);
  ExpectTextsFit(dialog);
  VisitTabs(dialog, L"");
  PostMessageW(dialog, WM_COMMAND, kCancelId, 0);
  WaitUntilClosed(dialog);
  Close();
}

TEST_F(SettingsDialog, SaveWritesTheChangedValuesAndCancelWritesNothing) {
  folder_.WriteFile(L"tarnwell.toml",
                    "# mine\r\nvsync = true\r\n[log_levels]\r\ncore = \"info\"\r\n");
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr) << LauncherState();
  const std::string repaired = folder_.ReadFile(L"tarnwell.toml");
  std::filesystem::remove(folder_.path() / L"tarnwell.toml.backup");

  // Cancel after a change: nothing is written.
  SendDlgItemMessageW(dialog, 1000 + kVsyncRow, BM_SETCHECK, BST_UNCHECKED, 0);
  PostMessageW(dialog, WM_COMMAND, kCancelId, 0);
  WaitUntilClosed(dialog);
  EXPECT_EQ(folder_.ReadFile(L"tarnwell.toml"), repaired);
  EXPECT_FALSE(folder_.Exists(L"tarnwell.toml.backup"));

  // Save after two changes: those two lines change, the launcher's folder is
  // added, and every other byte stays.
  PostAndSettle(window_, WM_KEYDOWN, VK_RETURN, 0);
  dialog = process_->WaitForTopLevel(L"#32770", L"Tarnwell", kStartTimeoutMs);
  ASSERT_NE(dialog, nullptr) << LauncherState();
  EXPECT_EQ(SendDlgItemMessageW(dialog, 1000 + kVsyncRow, BM_GETCHECK, 0, 0), BST_CHECKED)
      << "the cancelled change is gone";
  SendDlgItemMessageW(dialog, 1000 + kVsyncRow, BM_SETCHECK, BST_UNCHECKED, 0);
  SetDlgItemTextW(dialog, 1000 + kWindowWidthRow, L"1600");
  PostMessageW(dialog, WM_COMMAND, kSaveId, 0);
  WaitUntilClosed(dialog);

  std::string expected = repaired;
  expected.replace(expected.find("vsync = true"), 12, "vsync = false");
  expected.replace(expected.find("window_width = 0"), 16, "window_width = 1600");
  expected.insert(expected.find("[log_levels]"),
                  "\r\n# Auto-generated by TWLauncher\r\ngame_data_root = \"./assets\"\r\n");
  EXPECT_EQ(folder_.ReadFile(L"tarnwell.toml"), expected);
  EXPECT_EQ(folder_.ReadFile(L"tarnwell.toml.backup"), repaired);
  const std::string ini = folder_.ReadFile(L"launcher.ini");
  EXPECT_NE(ini.find("launcher_prompt_style = keyboard\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("launcher_language = en\r\n"), std::string::npos) << ini;
  Close();
}

// A file with a line that is no TOML beside comments, tables and unknown
// keys: Save changes the two values and adds the missing settings in front of
// the first table, and every other byte stays; the player is told that the
// game still runs on its defaults until that line is mended.
TEST_F(SettingsDialog, SaveEditsAFileTheGameCannotReadInPlace) {
  const std::string original =
      "# my comment\r\nvsync = false\r\nthis line is not toml\r\n[log_levels]\r\n"
      "core = \"debug\"\r\n[Display]\r\nmy_key = 1\r\n";
  folder_.WriteFile(L"tarnwell.toml", original);
  HWND dialog = Open(true);
  ASSERT_NE(dialog, nullptr) << LauncherState();
  EXPECT_EQ(folder_.ReadFile(L"tarnwell.toml"), original) << "start-up changed the file";
  SendDlgItemMessageW(dialog, 1000 + kVsyncRow, BM_SETCHECK, BST_CHECKED, 0);
  SetDlgItemTextW(dialog, 1000 + kWindowWidthRow, L"1600");
  PostMessageW(dialog, WM_COMMAND, kSaveId, 0);
  HWND box = process_->WaitForTopLevel(L"#32770", L"Tarnwell Recompilation", kStartTimeoutMs);
  ASSERT_NE(box, nullptr) << "no notice after the save";
  EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);
  const std::wstring path = (folder_.path() / L"tarnwell.toml").wstring();
  EXPECT_EQ(ItemText(box, 0xFFFF),
            L"The settings were saved, but the game still cannot read its settings file, so it "
            L"will start with default settings until line 3 is corrected:\n" +
                path + L"\n\nFirst line that is not valid TOML, line 3:\nthis line is not toml");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  WaitUntilClosed(dialog);

  EXPECT_EQ(folder_.ReadFile(L"tarnwell.toml.backup"), original);
  std::string saved = folder_.ReadFile(L"tarnwell.toml");
  const std::size_t block = saved.find("\r\n# Auto-generated by TWLauncher\r\n");
  const std::string block_end = "game_data_root = \"./assets\"\r\n";
  const std::size_t after = saved.find(block_end);
  ASSERT_NE(block, std::string::npos) << saved;
  ASSERT_NE(after, std::string::npos) << saved;
  const std::string added = saved.substr(block, after + block_end.size() - block);
  EXPECT_NE(added.find("\r\nwindow_width = 1600\r\n"), std::string::npos) << added;
  std::string expected = original;
  expected.replace(expected.find("vsync = false"), 13, "vsync = true");
  EXPECT_EQ(saved.erase(block, added.size()), expected);
  Close();
}

TEST_F(SettingsDialog, UkrainianInterfaceShowsUkrainianLabels) {
  folder_.WriteFile(L"launcher.ini",
                    std::string(launcher_test::kFirstRunSettled) + "launcher_language = uk\r\n");
  process_ = std::make_unique<LauncherProcess>(folder_);
  window_ = process_->WaitForWindow(kStartTimeoutMs);
  ASSERT_NE(window_, nullptr);
  CaptureSettled(window_).SavePng(launcher_test::TestDirectory() / L"launcher_window_uk.png");
  PostAndSettle(window_, WM_KEYDOWN, VK_TAB, 0);
  PostAndSettle(window_, WM_KEYDOWN, VK_RETURN, 0);
  HWND dialog = process_->WaitForTopLevel(L"#32770", L"Tarnwell", kStartTimeoutMs);
  ASSERT_NE(dialog, nullptr) << LauncherState();
  EXPECT_EQ(ItemText(dialog, 2000),
            L"\u0428\u043b\u044f\u0445 \u0440\u0435\u043d\u0434\u0435\u0440-"
            L"\u0446\u0456\u043b\u0435\u0439");  // Шлях рендер-цілей
  EXPECT_EQ(ItemText(dialog, kSaveId),
            L"\u0417\u0431\u0435\u0440\u0435\u0433\u0442\u0438 \u0456 "
            L"\u0437\u0430\u043a\u0440\u0438\u0442\u0438");
  ExpectTextsFit(dialog);
  VisitTabs(dialog, L"uk_");
  PostMessageW(dialog, WM_COMMAND, kCancelId, 0);
  WaitUntilClosed(dialog);
  Close();
}

// A tarnwell.toml that cannot be written, a typed number the game cannot
// read (not a number, too big for 64 bits, past a double's range) or that
// lies outside its row's range, or a file with a key nested 50,000 deep: the
// player is told why, naming the field, nothing is written, and the dialog
// stays open with the edits instead of closing as if they were saved.
TEST_F(SettingsDialog, FailedSaveKeepsTheDialogOpen) {
  const std::wstring path = (folder_.path() / L"tarnwell.toml").wstring();
  std::string deep_key = "a";
  for (int i = 1; i < 50000; ++i) deep_key += ".a";
  const std::wstring unreadable =
      L"\"\n\nThe game cannot read this value, so nothing was saved. Correct the field and save "
      L"again.";
  const struct {
    std::string file;
    bool read_only;
    const wchar_t* window_width;
    std::wstring message;
    int row = kWindowWidthRow;  // the field typed into
  } cases[] = {
      {"vsync = true\r\n", true, L"0",
       L"Failed to write settings to:\n" + path + L"\n\nCheck file permissions and disk space."},
      {"vsync = true\r\n", false, L"abc", L"Window Width (0 = auto): \"abc" + unreadable},
      {"vsync = true\r\n", false, L"99999999999999999999",
       L"Window Width (0 = auto): \"99999999999999999999" + unreadable},
      {"vsync = true\r\n", false, L"8193",
       L"Window Width (0 = auto): \"8193\"\n\nHere the game takes values from 0 to 8192, so "
       L"nothing was saved. Correct the field and save again."},
      {"vsync = true\r\n", false, L"1e999", L"FSR Softness (0 = sharpest): \"1e999" + unreadable,
       kFsrSoftnessRow},
      {"vsync = true\r\n" + deep_key + " = 1\r\n", false, L"0",
       L"The settings were not saved, and this file was left as it was:\n" + path +
           L"\n\nLine 2 holds keys nested deeper than the game reads (more than 256 levels, "
           L"counting the table header's parts), so the game cannot read the file. Shorten the "
           L"keys or remove the line, then save the settings again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    folder_.WriteFile(L"tarnwell.toml", c.file);
    HWND dialog = Open(c.file.size() > 20);
    ASSERT_NE(dialog, nullptr) << LauncherState();
    const std::string before = folder_.ReadFile(L"tarnwell.toml");
    std::filesystem::remove(folder_.path() / L"tarnwell.toml.backup");
    if (c.read_only) {
      ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    SendDlgItemMessageW(dialog, 1000 + kVsyncRow, BM_SETCHECK, BST_UNCHECKED, 0);
    SetDlgItemTextW(dialog, 1000 + c.row, c.window_width);
    PostMessageW(dialog, WM_COMMAND, kSaveId, 0);

    HWND box =
        process_->WaitForTopLevel(L"#32770", L"TWLauncher \u2014 Save error", kStartTimeoutMs);
    ASSERT_NE(box, nullptr) << "no save error message";
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);
    EXPECT_EQ(ItemText(box, 0xFFFF), c.message);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    Sleep(500);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(SendDlgItemMessageW(dialog, 1000 + kVsyncRow, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(ItemText(dialog, 1000 + c.row), c.window_width);
    EXPECT_EQ(folder_.ReadFile(L"tarnwell.toml"), before);
    EXPECT_FALSE(folder_.Exists(L"tarnwell.toml.backup"));
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    PostMessageW(dialog, WM_COMMAND, kCancelId, 0);
    WaitUntilClosed(dialog);
    Close();
  }
}

// A read-only launcher.ini: tarnwell.toml is saved, but the dialog names
// launcher.ini and stays open instead of closing as if the launcher's rows
// were saved; once the file can be written, Save closes it.
TEST_F(SettingsDialog, LauncherIniThatCannotBeWrittenKeepsTheDialogOpen) {
  const std::wstring ini = (folder_.path() / L"launcher.ini").wstring();
  // Writable again however the test ends, so that the folder can be removed.
  struct Writable {
    const std::wstring& path;
    ~Writable() { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }
  } writable_at_end{ini};
  ASSERT_TRUE(SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string before = folder_.ReadFile(L"launcher.ini");
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr) << LauncherState();
  PostMessageW(dialog, WM_COMMAND, kSaveId, 0);
  HWND box = process_->WaitForTopLevel(L"#32770", L"TWLauncher \u2014 Save error", kStartTimeoutMs);
  ASSERT_NE(box, nullptr) << "no save error message";
  EXPECT_EQ(ItemText(box, 0xFFFF), L"Failed to write settings to:\n" + ini +
                                       L"\n\nCheck file permissions and disk space.");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  Sleep(500);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(folder_.ReadFile(L"launcher.ini"), before);
  EXPECT_NE(GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(folder_.Exists(L"tarnwell.toml"));

  ASSERT_TRUE(SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL));
  PostMessageW(dialog, WM_COMMAND, kSaveId, 0);
  WaitUntilClosed(dialog);
  EXPECT_NE(folder_.ReadFile(L"launcher.ini").find("launcher_prompt_style = keyboard\r\n"),
            std::string::npos);
  Close();
}

// The test folder has no sharing address, like an installation shipped
// without one: nothing is asked at the start (the window would not come
// otherwise), and the row is disabled with a tooltip that says why.
TEST_F(SettingsDialog, WithoutASharingAddressTheRowIsDisabledAndSaysWhy) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr) << LauncherState();
  EXPECT_EQ(folder_.ReadFile(L"launcher.ini").find("launcher_share_shader_cache"),
            std::string::npos);
  PostAndSettle(GetDlgItem(dialog, kTabStripId), WM_KEYDOWN, VK_RIGHT, 0);
  HWND label = GetDlgItem(dialog, 2000 + kShareRow);
  ASSERT_TRUE(IsWindowVisible(label));
  EXPECT_EQ(ItemText(dialog, 2000 + kShareRow), L"Share Shader Cache");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1000 + kShareRow)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1000 + kShareRow + 1))) << "only that row";
  EXPECT_EQ(HoverTooltip(label),
            L"Not available in this installation: it was shipped without an address to send the "
            L"shader cache to.");
  CaptureSettled(dialog).SavePng(launcher_test::TestDirectory() /
                                 L"settings_advanced_no_sharing.png");
  PostMessageW(dialog, WM_COMMAND, kCancelId, 0);
  WaitUntilClosed(dialog);
  Close();
}

// With the address file beside the launcher, the first start asks once and
// the row is offered.
TEST_F(SettingsDialog, WithASharingAddressTheFirstStartAsksAndTheRowIsOffered) {
  folder_.WriteFile(
      L"shader_share_webhook.txt",
      "https://localhost/api/webhooks/1234567890123456789/" + std::string(68, 't') + "\r\n");
  process_ = std::make_unique<LauncherProcess>(folder_);
  HWND question = process_->WaitForTopLevel(L"#32770", L"Help other players?", kStartTimeoutMs);
  ASSERT_NE(question, nullptr) << "no opt-in question";
  PostMessageW(question, WM_COMMAND, IDNO, 0);
  window_ = process_->WaitForWindow(kStartTimeoutMs);
  ASSERT_NE(window_, nullptr);
  EXPECT_NE(folder_.ReadFile(L"launcher.ini").find("launcher_share_shader_cache = off\r\n"),
            std::string::npos);
  HWND dialog = OpenFromWindow();
  ASSERT_NE(dialog, nullptr) << LauncherState();
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1000 + kShareRow)));
  PostMessageW(dialog, WM_COMMAND, kCancelId, 0);
  WaitUntilClosed(dialog);
  Close();
}

}  // namespace
