#include "startup.h"

#include <commctrl.h>
#include <gdiplus.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/main_window_model.h"
#include "core/settings_file.h"
#include "core/settings_notices.h"
#include "core/settings_schema.h"
#include "core/settings_toml_repair.h"
#include "core/text.h"
#include "first_run_presets.h"
#include "language.h"
#include "launcher_directory.h"
#include "main_window.h"
#include "main_window_paint.h"
#include "monitors.h"
#include "prompt_overlays.h"
#include "save_error_box.h"
#include "shader_cache_sharing.h"
#include "shipped_files.h"
#include "update_check.h"
#include "update_helper.h"

namespace launcher {

namespace {

constexpr DWORD kCommonControlClasses =
    ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;

// Returns true when the command line asked for the update helper; `exit_code` is then its result.
bool RunUpdateHelperIfAsked(int& exit_code) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return false;
  bool asked = count >= 5 && std::wstring_view(arguments[1]) == L"--apply-update";
  // The sixth argument is the archive's SHA-256, which the helper checks again.
  if (asked) {
    exit_code = ApplyUpdate(arguments[2], arguments[3], ParseProcessId(arguments[4]),
                            count >= 6 ? arguments[5] : L"");
  }
  LocalFree(arguments);
  return asked;
}

// A tarnwell.toml that the game cannot read, as the repair left it: one that
// is not TOML, or one larger than the game reads (`too_large`, its size).
struct NotTomlAtRepair {
  std::string bytes;
  BadTomlLine bad_line;
  std::optional<std::uintmax_t> too_large;
};

// The repair keeps the old file whole when it cannot rewrite it (read-only,
// or the write failed); the player is told, since the game will run on the
// unrepaired file. A file that is not TOML, or too large, is left as it is,
// and returned for the notice in the start window.
std::optional<NotTomlAtRepair> RepairGameSettings() {
  const std::filesystem::path path = LauncherFile(L"tarnwell.toml");
  NotTomlAtRepair not_toml;
  const RepairResult result = RepairSettingsToml(path, &not_toml.bad_line);
  if (result == RepairResult::WriteFailed || result == RepairResult::ReadOnly) {
    ShowSaveErrorBox(nullptr);
  }
  if (result == RepairResult::TooLarge) {
    std::error_code error;
    not_toml.too_large = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return not_toml;
  }
  if (result != RepairResult::NotToml ||
      ReadFileBytes(path, not_toml.bytes) != FileReadResult::Loaded) {
    return std::nullopt;
  }
  return not_toml;
}

// Tells the player, over the start window, that the game will ignore its
// settings file: as the file is now, since a first-run step may have saved
// into it after the repair (a file too large takes no save).
void ShowNotTomlNotice(HWND window, const NotTomlAtRepair& not_toml) {
  const std::filesystem::path path = LauncherFile(L"tarnwell.toml");
  const std::optional<std::wstring> text =
      not_toml.too_large ? TooLargeNotice(path, *not_toml.too_large)
                         : StartNotice(path, not_toml.bytes, not_toml.bad_line);
  if (!text) return;
  const std::wstring caption = Utf8ToWide(kMessageCaption);
  MessageBoxW(window, text->c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

void StopMusic() {
  mciSendStringW(L"stop bgmusic", nullptr, 0, nullptr);
  mciSendStringW(L"close bgmusic", nullptr, 0, nullptr);
  std::wstring& music = MusicFilePath();
  if (!music.empty()) {
    DeleteFileW(music.c_str());
    music.clear();
  }
}

}  // namespace

std::optional<uint32_t> ParseProcessId(std::wstring_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t id = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    id = id * 10 + static_cast<uint64_t>(c - L'0');
    if (id > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(id);
}

// The window has no child controls, so IsDialogMessageW has nothing to
// navigate; it would only swallow Tab, the arrows, Enter and Escape, which
// the window itself answers.
int RunMessageLoop() {
  MSG message{};
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got == 0 ? static_cast<int>(message.wParam) : 0;
}

int LauncherMain(HINSTANCE instance, int show_command) {
  int helper_exit_code = 0;
  if (RunUpdateHelperIfAsked(helper_exit_code)) return helper_exit_code;

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = kCommonControlClasses;
  InitCommonControlsEx(&controls);
  Gdiplus::GdiplusStartupInput gdiplus_input;
  ULONG_PTR gdiplus_token = 0;
  Gdiplus::GdiplusStartup(&gdiplus_token, &gdiplus_input, nullptr);
  InstallMonitorSource();

  ChooseLanguage();
  SaveLanguage();
  // Before the steps below write into the folders that an update replaces.
  const UpdateRecovery recovery = RecoverInterruptedUpdate();
  if (recovery == UpdateRecovery::kUnderWay) {
    // Nothing of the folder is touched: the helper starts the launcher again when it is done.
    TellUpdateUnderWay();
    Gdiplus::GdiplusShutdown(gdiplus_token);
    return 0;
  }
  const std::optional<NotTomlAtRepair> not_toml = RepairGameSettings();
  ApplySteamDeckPreset();
  WriteShippedFiles();
  GeneratePromptOverlays();
  ShareShaderCache();
  OfferNativeRenderer();
  CheckFailedUpdate(recovery);
  LoadMainWindowImages();
  BuildSettingsSchema();
  ExtractMusicResource();
  StartMusic();

  RegisterMainWindowClass(instance);
  HWND window = CreateMainWindow(instance);
  if (window == nullptr) return 1;
  ShowWindow(window, show_command);
  UpdateWindow(window);
  std::thread(UpdateCheckThread, window).detach();
  if (not_toml) ShowNotTomlNotice(window, *not_toml);

  RunMessageLoop();

  StopMusic();
  FreeMainWindowImages();
  Gdiplus::GdiplusShutdown(gdiplus_token);
  return 0;
}

}  // namespace launcher
