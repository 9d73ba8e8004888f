/*
 * Turns the result of a failed or refused settings save into a message box: each overload builds
 * UTF-16 text and caption, then blocks in MessageBoxW until the player answers.
 */
#include "save_error_box.h"

#include <string>

#include "core/settings_notices.h"
#include "core/settings_toml_save.h"
#include "core/text.h"
#include "launcher_directory.h"

namespace launcher {

void ShowSaveErrorBox(HWND owner) { ShowSaveErrorBox(owner, LauncherFile(L"tarnwell.toml")); }

void ShowSaveErrorBox(HWND owner, const std::filesystem::path& path) {
  const std::wstring text = Utf8ToWide(SaveErrorText(path));
  const std::wstring caption = Utf8ToWide(kSaveErrorCaption);
  MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

void ShowSaveErrorBox(HWND owner, const SaveResult& result) {
  // A failed write gets the error icon through the path overload; other statuses count as refusals
  // and get a warning.
  if (result.status == SaveStatus::WriteFailed) {
    ShowSaveErrorBox(owner);
    return;
  }
  const std::wstring text = SaveRefusalText(LauncherFile(L"tarnwell.toml"), result);
  const std::wstring caption = Utf8ToWide(kSaveErrorCaption);
  MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

}  // namespace launcher
