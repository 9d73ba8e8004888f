/*
 * Builds small modal dialogs in memory and colours them dark. ShowTemplateDialog turns a caption
 * and a size into a template and runs it with the caller's procedure, which adds its controls in
 * WM_INITDIALOG and passes the colour messages to DarkColours. ShowConfirmDialog does this with
 * ConfirmDialogProc; its message travels as a raw pointer, which holds because the call returns
 * only after the dialog has closed.
 */
#include "update_dialogs.h"

#include <commctrl.h>
#include <dwmapi.h>

#include <cstring>

#include "core/text.h"

namespace launcher {
namespace {

constexpr DWORD kDialogStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr COLORREF kDarkBackground = RGB(24, 26, 30);
constexpr COLORREF kConfirmText = RGB(230, 230, 230);
constexpr int kMessageId = 900;

void AppendText(std::vector<WORD>& words, const std::wstring& text) {
  for (wchar_t c : text) words.push_back(static_cast<WORD>(c));
  words.push_back(0);
}

}  // namespace

// Lays the template out as a run of WORDs in the order Windows reads them: header, empty menu and
// class, caption, then the font size and name that DS_SETFONT calls for. The header's control
// count stays zero. For the caption "Update" that is 9 + 2 + 7 + 1 + 9 = 28 WORDs, or 14 DWORDs;
// one letter more gives 29 and rounds up to 15.
std::vector<DWORD> DialogTemplate(const std::wstring& caption, DialogSize size) {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD));
  DLGTEMPLATE header{};
  header.style = kDialogStyle;
  header.cx = size.width;
  header.cy = size.height;
  std::memcpy(words.data(), &header, sizeof(header));
  words.push_back(0);  // no menu
  words.push_back(0);  // the default dialog class
  AppendText(words, caption);
  words.push_back(9);  // points
  AppendText(words, L"Segoe UI");
  // DialogBoxIndirectParamW wants the template DWORD-aligned.
  std::vector<DWORD> aligned((words.size() + 1) / 2);
  std::memcpy(aligned.data(), words.data(), words.size() * sizeof(WORD));
  return aligned;
}

void ApplyDarkLook(HWND dialog) {
  const BOOL dark = TRUE;
  // The result is ignored: where Windows does not know the attribute, the title bar just keeps its
  // usual look.
  DwmSetWindowAttribute(dialog, kDarkModeAttribute, &dark, sizeof(dark));
}

INT_PTR DarkColours(UINT message, WPARAM device_context, COLORREF text) {
  static const HBRUSH brush = CreateSolidBrush(kDarkBackground);
  if (message == WM_CTLCOLORSTATIC) {
    SetTextColor(reinterpret_cast<HDC>(device_context), text);
    SetBkColor(reinterpret_cast<HDC>(device_context), kDarkBackground);
  }
  // For the colour messages a dialog procedure returns the brush itself, not TRUE. The dialogs
  // share this one, so no caller may delete it.
  return reinterpret_cast<INT_PTR>(brush);
}

INT_PTR ShowTemplateDialog(HWND owner, const std::wstring& caption, DialogSize size,
                           DLGPROC procedure, LPARAM parameter) {
  const std::vector<DWORD> dialog = DialogTemplate(caption, size);
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                 reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner,
                                 procedure, parameter);
}

HWND AddControl(HWND dialog, const wchar_t* class_name, const wchar_t* text, DWORD style, int id,
                int x, int y, int width, int height) {
  HWND control = CreateWindowExW(0, class_name, text, WS_CHILD | WS_VISIBLE | style, x, y, width,
                                 height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control != nullptr && std::wstring(class_name) != PROGRESS_CLASSW) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
  }
  return control;
}

INT_PTR CALLBACK ConfirmDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      ApplyDarkLook(dialog);
      RECT client{};
      GetClientRect(dialog, &client);
      const int cw = client.right;
      const int ch = client.bottom;
      AddControl(dialog, L"STATIC", reinterpret_cast<const wchar_t*>(lparam), SS_NOPREFIX,
                 kMessageId, 16, 16, cw - 32, ch - 76);
      // Two buttons of 100 and a gap of 8 make 208. In a client 400 wide, Yes starts at 96 and No
      // at 204; No ends at 304, which leaves 96 on the right as well.
      const int yes_x = (cw - 208) / 2;
      // Copied before the second lookup, which reuses the translation buffer.
      const std::wstring yes = Translate("Yes");
      HWND yes_button = AddControl(dialog, L"BUTTON", yes.c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON,
                                   IDYES, yes_x, ch - 44, 100, 28);
      AddControl(dialog, L"BUTTON", Translate("No"), WS_TABSTOP, IDNO, yes_x + 108, ch - 44, 100,
                 28);
      SetFocus(yes_button);
      // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDYES:
        case IDNO:
          EndDialog(dialog, LOWORD(wparam));
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDNO);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, IDNO);
      return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
      return DarkColours(message, wparam, kConfirmText);
    default:
      return FALSE;
  }
}

INT_PTR ShowConfirmDialog(HWND owner, const std::wstring& caption, const std::wstring& message,
                          DialogSize size) {
  return ShowTemplateDialog(owner, caption, size, ConfirmDialogProc,
                            reinterpret_cast<LPARAM>(message.c_str()));
}

}  // namespace launcher
