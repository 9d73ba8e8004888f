// The update's small dialogs: in-memory templates with the dark look, and
// the Yes / No confirmation shared by the update offer and the failed-update
// notice.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace launcher {

struct DialogSize {
  short width;  // dialog units
  short height;
};

inline constexpr DialogSize kConfirmDialogSize{240, 110};
inline constexpr DialogSize kDownloadDialogSize{240, 60};
inline constexpr DialogSize kNoticeDialogSize{260, 140};

// A template without controls (the procedures create them): popup with
// caption and system menu, centred, modal frame, "Segoe UI" at 9 points.
std::vector<DWORD> DialogTemplate(const std::wstring& caption, DialogSize size);

// Dark title bar; the procedures answer the colour messages with DarkColours.
void ApplyDarkLook(HWND dialog);
// The answer to WM_CTLCOLORDLG, WM_CTLCOLORBTN and WM_CTLCOLORSTATIC: one brush
// of RGB(24, 26, 30), made on first use and kept until the process ends;
// static controls also get `text` on that background.
INT_PTR DarkColours(UINT message, WPARAM device_context, COLORREF text);

// Shows a modal dialog from DialogTemplate; the procedure's result.
INT_PTR ShowTemplateDialog(HWND owner, const std::wstring& caption, DialogSize size,
                           DLGPROC procedure, LPARAM parameter);

// A child control with the stock GUI font (none for progress bars).
HWND AddControl(HWND dialog, const wchar_t* class_name, const wchar_t* text, DWORD style, int id,
                int x, int y, int width, int height);

// Shows `message` with Yes and No; IDYES or IDNO (Esc and closing mean No).
INT_PTR ShowConfirmDialog(HWND owner, const std::wstring& caption, const std::wstring& message,
                          DialogSize size);

INT_PTR CALLBACK ConfirmDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace launcher
