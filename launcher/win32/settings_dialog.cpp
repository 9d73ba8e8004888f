/*
 * Builds and runs a modal settings window whose rows come from the shared settings schema. Opening
 * it loads the settings files into the schema; initialisation then creates the controls of every
 * tab hidden and shows those of the first. While it is open, `setting_controls` links a row's
 * windows to its schema index, and a slider and its number field follow each other under
 * `sync_guard`. Saving copies the controls back into the schema before the files are written, and
 * a failed save leaves the window open. The working state is at namespace scope, so the code
 * supports one open dialog at a time.
 */
#include "settings_dialog.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/launcher_ini.h"
#include "core/main_window_model.h"
#include "core/settings_dialog_model.h"
#include "core/settings_notices.h"
#include "core/settings_schema.h"
#include "core/settings_toml.h"
#include "core/shader_share.h"
#include "core/text.h"
#include "launcher_directory.h"
#include "main_window_paint.h"
#include "prompt_overlays.h"
#include "save_error_box.h"
#include "shader_cache_sharing.h"

namespace launcher {

namespace {

// Row controls get a base id plus the schema row: row 7 has its value at 1007, its label at 2007
// and its slider at 10007. From 1000 rows on, value ids would run into the label ids.
constexpr int kTabStripId = 200;
constexpr int kSaveId = 100;
constexpr int kCancelId = 101;
constexpr int kLabelIdBase = 2000;
constexpr int kValueIdBase = 1000;
constexpr int kSliderIdBase = 10000;
constexpr int kTabStripHeight = 32;
constexpr int kTabItemHeight = 26;
// The tab strip draws a border around each item besides its width.
constexpr int kTabItemSpacing = 6;
constexpr int kMaxTipWidth = 420;
// The immersive dark mode attribute of the window manager (Windows 10 20H1 and later).
constexpr DWORD kDarkTitleBarAttribute = 20;
// The dialog's tooltip window is stored under this window property, so it can be found again from
// the dialog handle alone.
constexpr wchar_t kTooltipProperty[] = L"tw_tooltip";

constexpr COLORREF kBackground = RGB(24, 26, 30);
constexpr COLORREF kField = RGB(40, 42, 48);
constexpr COLORREF kAccent = RGB(170, 170, 180);
constexpr COLORREF kStaticText = RGB(230, 230, 230);
constexpr COLORREF kDisabledText = RGB(130, 130, 136);
constexpr COLORREF kFieldText = RGB(235, 235, 235);
constexpr COLORREF kSelectedTabText = RGB(245, 245, 245);
constexpr COLORREF kTabText = RGB(180, 180, 185);

// The dialog's record of one row it shows.
struct SettingControl {
  // The windows are children of the dialog and are destroyed with it; `slider` stays null for a
  // row that has none.
  HWND label = nullptr;
  HWND value = nullptr;
  HWND slider = nullptr;
  // The range used to convert between a slider position and the row's value.
  double min = 0.0;
  double max = 1.0;
  // Index into SettingsSchema(). A negative value means no row, and the loops that look up the
  // schema skip such a record.
  int32_t row = -1;
  std::vector<std::string> option_values;  // a drop-down list's values, in list order
};

// Refilled at each initialisation. Once a dialog has closed, the handles left in here are stale
// until the next opening clears them.
std::vector<SettingControl> setting_controls;
HFONT dialog_font = nullptr;
HBRUSH background_brush = nullptr;
HBRUSH field_brush = nullptr;
HBRUSH accent_brush = nullptr;
// True while the code itself moves a slider or sets a field, so that the resulting notification is
// not handled as the player's own change.
bool sync_guard = false;
WNDPROC previous_tab_proc = nullptr;
// Must be set before the dialog runs, because SaveAndClose writes to this path.
std::filesystem::path settings_path;

// The face of the dialog font: "Segoe UI", or the family the window's
// painting falls back to when it is not installed.
std::wstring DialogFaceName() {
  // PickFontFamily hands over ownership, so the family is released on return. GDI+ has to be
  // running at this point.
  std::unique_ptr<Gdiplus::FontFamily> family(PickFontFamily({L"Segoe UI", L"Tahoma", L"Arial"}));
  wchar_t name[LF_FACESIZE] = {};
  family->GetFamilyName(name, LANG_NEUTRAL);
  return name;
}

// Creates the brushes and the font on the first opening and keeps them for later ones; the null
// checks make repeated calls harmless. It has to run before any child is created, since
// CreateChild passes `dialog_font` on.
void CreateSharedResources() {
  if (background_brush == nullptr) background_brush = CreateSolidBrush(kBackground);
  if (field_brush == nullptr) field_brush = CreateSolidBrush(kField);
  if (accent_brush == nullptr) accent_brush = CreateSolidBrush(kAccent);
  if (dialog_font == nullptr) {
    LOGFONTW font{};
    // A negative height asks for characters 14 pixels high; a positive one would measure the whole
    // cell, including internal leading.
    font.lfHeight = -14;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    const std::wstring face = DialogFaceName();
    // copy() adds no terminator. The zeroed LOGFONTW and the limit of LF_FACESIZE - 1 leave a null
    // at the end.
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    dialog_font = CreateFontIndirectW(&font);
  }
}

HWND CreateChild(HWND dialog, const wchar_t* window_class, const wchar_t* text, DWORD style,
                 const ControlRect& rect, int id) {
  HWND child = CreateWindowExW(
      0, window_class, text, WS_CHILD | style, rect.x, rect.y, rect.width, rect.height, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  // A new control starts with the system font, so the dialog font must be sent to each one.
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_font), FALSE);
  return child;
}

// Page plans count y from the top of the page, below the tab strip; this shifts a rectangle into
// the dialog's client coordinates. The save and cancel rectangles do not go through it.
ControlRect Below(ControlRect rect) {
  rect.y += kPageTop;
  return rect;
}

// Returns the dialog's single tooltip window, creating it on first use. A null result means
// creation failed; nothing is stored then, so the next call tries again.
HWND Tooltip(HWND dialog) {
  if (HWND tip = static_cast<HWND>(GetPropW(dialog, kTooltipProperty))) return tip;
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (tip == nullptr) return nullptr;
  // Setting a maximum width also turns on line wrapping; without it a long description would be
  // one line.
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  SetPropW(dialog, kTooltipProperty, tip);
  return tip;
}

void AddTooltip(HWND dialog, HWND label, const std::string& description) {
  HWND tip = Tooltip(dialog);
  if (tip == nullptr) return;
  std::wstring text = Translate(description);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  // The label's window handle serves as the tool id, and TTF_SUBCLASS lets the tooltip watch the
  // label's mouse messages itself, so the dialog relays none.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(label);
  tool.lpszText = text.data();
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

int TextWidth(HWND window, const std::wstring& text) {
  HDC dc = GetDC(window);
  // The measurement is right only with the font the control draws with. The old font goes back
  // before the context is released, as a shared context must not keep ours selected.
  HGDIOBJ old = SelectObject(dc, dialog_font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

// Adds the translated labels to the list while storing the untranslated values in `option_values`.
// The list is created without sorting, so a list index is also the index of its value, which
// ReadControls relies on.
void FillDropDown(SettingControl& control, const SettingEntry& entry, int control_width) {
  const ChoiceList list = DialogChoices(entry);
  int widest = 0;
  for (const SettingOption& option : list.options) {
    const std::wstring label = Translate(option.second);
    SendMessageW(control.value, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    widest = std::max(widest, TextWidth(control.value, label));
    control.option_values.push_back(option.first);
  }
  SendMessageW(control.value, CB_SETCURSEL, list.selected, 0);
  // The open list may be wider than the closed control. With a control of 200 pixels and a widest
  // label of 230, it becomes max(200, 254) = 254.
  SendMessageW(control.value, CB_SETDROPPEDWIDTH, std::max(control_width, widest + 24), 0);
}

// Creates the hidden controls of one tab; returns the page height.
int32_t CreateSettingsPage(HWND dialog, int32_t client_width, SettingTab tab) {
  // The controls are created without WS_VISIBLE, since the pages of all tabs lie on top of each
  // other; ShowSettingsTab decides which are seen.
  const PagePlan page = PlanSettingsPage(client_width, tab);
  for (const ControlPlan& plan : page.controls) {
    const SettingEntry& entry = SettingsSchema()[static_cast<std::size_t>(plan.row)];
    SettingControl control;
    control.row = plan.row;
    control.min = plan.min;
    control.max = plan.max;
    // SS_NOTIFY lets the label see the mouse, so that its tooltip shows.
    control.label = CreateChild(dialog, WC_STATICW, Translate(entry.label).c_str(),
                                SS_ENDELLIPSIS | SS_NOPREFIX | SS_NOTIFY, Below(plan.label),
                                kLabelIdBase + plan.row);
    if (!entry.description.empty()) AddTooltip(dialog, control.label, entry.description);
    const int value_id = kValueIdBase + plan.row;
    switch (plan.kind) {
      case ControlKind::Checkbox:
        control.value = CreateChild(dialog, WC_BUTTONW, L"", BS_AUTOCHECKBOX | WS_TABSTOP,
                                    Below(plan.value), value_id);
        SendMessageW(control.value, BM_SETCHECK, IsChecked(entry.value) ? BST_CHECKED : 0, 0);
        break;
      case ControlKind::DropDown:
        control.value =
            CreateChild(dialog, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                        Below(plan.value), value_id);
        FillDropDown(control, entry, plan.value.width);
        break;
      case ControlKind::SliderAndNumber:
        control.slider =
            CreateChild(dialog, TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_BOTH | TBS_NOTICKS,
                        Below(plan.slider), kSliderIdBase + plan.row);
        // The slider works in whole steps from 0 to kSliderSteps whatever the row's range;
        // SliderPosition and SliderValueText convert with the row's min and max.
        SendMessageW(control.slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, kSliderSteps));
        SendMessageW(control.slider, TBM_SETPAGESIZE, 0, 50);
        SendMessageW(control.slider, TBM_SETPOS, TRUE,
                     SliderPosition(entry.value, plan.min, plan.max));
        // A slider row also needs the edit field created below, which holds the value that is
        // saved.
        [[fallthrough]];
      case ControlKind::Number:
      case ControlKind::Edit:
        control.value =
            CreateChild(dialog, WC_EDITW, Utf8ToWide(entry.value).c_str(),
                        WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, Below(plan.value), value_id);
        break;
    }
    // The record is added after its windows exist. A notification sent during creation therefore
    // finds no record in FindControl and is ignored.
    setting_controls.push_back(std::move(control));
  }
  return page.height;
}

// Without an address the cache cannot be sent: the row is shown disabled,
// and its label's tooltip says why.
void DisableSharingRow(HWND dialog) {
  for (const SettingControl& control : setting_controls) {
    if (control.row < 0 ||
        SettingsSchema()[static_cast<std::size_t>(control.row)].key != kShareConsentKey) {
      continue;
    }
    EnableWindow(control.value, FALSE);
    AddTooltip(dialog, control.label, kSharingUnavailableText);
  }
}

// A row's label is drawn dimmed while the row's value control is disabled.
bool IsDisabledRowLabel(HWND dialog, HWND label) {
  // Works back from the control id: label 2007 gives row 7 and so value 1007. A check box with id
  // 1007 gives -993 and is rejected, which matters because other controls ask for their colours
  // through the same message.
  const int row = GetDlgCtrlID(label) - kLabelIdBase;
  if (row < 0 || static_cast<std::size_t>(row) >= SettingsSchema().size()) return false;
  HWND value = GetDlgItem(dialog, kValueIdBase + row);
  return value != nullptr && !IsWindowEnabled(value);
}

// Expects the tab index to equal the numeric SettingTab of the rows. SW_SHOWNA shows a control
// without activating it.
void ShowSettingsTab(int tab) {
  for (const SettingControl& control : setting_controls) {
    if (control.row < 0) continue;
    const bool shown =
        static_cast<int>(SettingsSchema()[static_cast<std::size_t>(control.row)].tab) == tab;
    for (HWND window : {control.label, control.value, control.slider}) {
      if (window != nullptr) ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
    }
  }
}

// Replaces the strip's window procedure to put the dark background behind the tabs; other messages
// go on to the control's own procedure.
LRESULT CALLBACK TabControlProc(HWND tab, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(tab, &paint);
      FillRect(dc, &paint.rcPaint, background_brush);
      EndPaint(tab, &paint);
      // EndPaint has just marked the strip as painted. Without a new invalid region the control's
      // own WM_PAINT would find nothing to draw and the tabs would be missing. FALSE avoids
      // another erase over the fill.
      InvalidateRect(tab, nullptr, FALSE);
      return CallWindowProcW(previous_tab_proc, tab, WM_PAINT, 0, 0);
    }
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(tab, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, background_brush);
      // Nonzero tells the system that the background is already erased.
      return 1;
    }
    default:
      return CallWindowProcW(previous_tab_proc, tab, message, wparam, lparam);
  }
}

// Paints one tab for the owner-drawn strip: a fill, a two-pixel accent bar along the bottom when
// selected, then the centred caption. The caption is read back from the control and holds at most
// 63 characters.
void DrawTabItem(const DRAWITEMSTRUCT& item) {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  RECT rect = item.rcItem;
  FillRect(item.hDC, &rect, selected ? field_brush : background_brush);
  if (selected) {
    RECT bar{rect.left, rect.bottom - 2, rect.right, rect.bottom};
    FillRect(item.hDC, &bar, accent_brush);
  }
  wchar_t text[64] = {};
  TCITEMW tab_item{};
  tab_item.mask = TCIF_TEXT;
  tab_item.pszText = text;
  tab_item.cchTextMax = 64;
  SendMessageW(item.hwndItem, TCM_GETITEMW, item.itemID, reinterpret_cast<LPARAM>(&tab_item));
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, selected ? kSelectedTabText : kTabText);
  DrawTextW(item.hDC, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Creates the strip across the client width less 10 pixels on either side. A client width of 620
// shared by, say, five tabs would give 600 / 5 - 6 = 114 pixels per item.
void CreateTabStrip(HWND dialog, int client_width) {
  HWND strip = CreateChild(dialog, WC_TABCONTROLW, L"",
                           WS_VISIBLE | WS_TABSTOP | TCS_OWNERDRAWFIXED | TCS_FIXEDWIDTH,
                           {10, 10, client_width - 20, kTabStripHeight}, kTabStripId);
  SetWindowTheme(strip, L"", L"");
  previous_tab_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(strip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TabControlProc)));
  // Fixed-width tabs share the strip's width, so that longer names fit.
  SendMessageW(
      strip, TCM_SETITEMSIZE, 0,
      MAKELPARAM((client_width - 20) / kSettingsTabCount - kTabItemSpacing, kTabItemHeight));
  for (int i = 0; i < kSettingsTabCount; ++i) {
    std::wstring name = Translate(std::string(kSettingsTabNames[i]));
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // The control copies the caption on insertion, so `name` may be destroyed at the end of the
    // iteration.
    item.pszText = name.data();
    SendMessageW(strip, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
}

// Sizes the dialog to its tallest page and centres it on the primary screen.
void PlaceDialog(HWND dialog, const DialogFrame& frame) {
  RECT window;
  RECT client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  const int width = window.right - window.left;
  // Window height less client height is the space taken by title bar and borders. With a window of
  // 500, a client area of 461 and a planned 600, the new height is 39 + 600 = 639.
  const int height = (window.bottom - window.top) - client.bottom + frame.client_height;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  // The lower limit of 0 keeps the title bar reachable when the dialog is taller than the screen.
  const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER);
}

// Order matters here: the font and brushes come before the children, the pages before the sharing
// row is disabled and the first tab shown, and the tallest page before the frame is planned.
// Creation order is also the order in which the Tab key visits the controls.
BOOL InitialiseDialog(HWND dialog) {
  const BOOL dark = TRUE;
  // The result is ignored: where the attribute is unknown, the title bar just keeps its normal
  // colour.
  DwmSetWindowAttribute(dialog, kDarkTitleBarAttribute, &dark, sizeof(dark));
  CreateSharedResources();
  setting_controls.clear();
  RECT client;
  GetClientRect(dialog, &client);
  const int width = client.right - client.left;

  CreateTabStrip(dialog, width);
  int32_t tallest = 0;
  for (int tab = 0; tab < kSettingsTabCount; ++tab) {
    tallest = std::max(tallest, CreateSettingsPage(dialog, width, static_cast<SettingTab>(tab)));
  }
  if (ShareEndpoint().empty()) DisableSharingRow(dialog);
  ShowSettingsTab(0);

  const DialogFrame frame = PlanDialogFrame(width, tallest);
  const auto button = [dialog](const char* text, DWORD style, const ControlRect& rect, int id) {
    CreateChild(dialog, WC_BUTTONW, Translate(std::string(text)).c_str(),
                WS_VISIBLE | WS_TABSTOP | style, rect, id);
  };
  button(kSaveAndCloseText, BS_DEFPUSHBUTTON, frame.save, kSaveId);
  button(kCancelText, BS_PUSHBUTTON, frame.cancel, kCancelId);
  PlaceDialog(dialog, frame);
  return TRUE;
}

std::wstring WindowText(HWND window) {
  // The reported length leaves out the terminator, so one more character is reserved. For "0.5"
  // the buffer has 4 characters, GetWindowTextW returns 3, and the resize drops the null.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Copies what the controls show into the schema, where SaveDialogSettings expects it. Bool rows
// become "true" or "false", Choice rows the stored value of the selected entry, and other rows
// their text as typed, unchecked at this step.
void ReadControls() {
  for (const SettingControl& control : setting_controls) {
    if (control.row < 0 || control.value == nullptr) continue;
    SettingEntry& entry = SettingsSchema()[static_cast<std::size_t>(control.row)];
    if (entry.type == SettingType::Bool) {
      entry.value =
          SendMessageW(control.value, BM_GETCHECK, 0, 0) == BST_CHECKED ? "true" : "false";
    } else if (entry.type == SettingType::Choice) {
      const LRESULT selected = SendMessageW(control.value, CB_GETCURSEL, 0, 0);
      // CB_GETCURSEL returns -1 when nothing is selected; the row then keeps the value it had.
      if (selected >= 0 && static_cast<std::size_t>(selected) < control.option_values.size()) {
        entry.value = control.option_values[static_cast<std::size_t>(selected)];
      }
    } else {
      entry.value = WideToUtf8(WindowText(control.value));
    }
  }
}

void SaveAndClose(HWND dialog) {
  ReadControls();
  const DialogSaveResult result = SaveDialogSettings(settings_path, LauncherIniPath());
  // The bindings and the style on disk reach the overlays, also when only
  // launcher.ini failed.
  if (result.toml.saved()) GeneratePromptOverlays();
  // `result.saved` covers the whole save and `toml.saved()` just tarnwell.toml. If the latter
  // succeeded, launcher.ini is the file to name in the message.
  if (!result.saved) {
    // The player's edits stay in the dialog: Save can be tried again, or Cancel.
    if (result.toml.saved()) {
      ShowSaveErrorBox(dialog, LauncherIniPath());
    } else {
      ShowSaveErrorBox(dialog, result.toml);
    }
    return;
  }
  const std::wstring caption = Utf8ToWide(kMessageCaption);
  // The edits are kept; the player learns that the game will not see them
  // until the file is mended.
  if (result.toml.game_refusal) {
    const std::wstring notice = SavedButNotReadNotice(settings_path, *result.toml.game_refusal);
    MessageBoxW(dialog, notice.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
  }
  if (result.language_changed) {
    MessageBoxW(dialog, Translate(kLanguageChangedText), caption.c_str(),
                MB_OK | MB_ICONINFORMATION);
  }
  EndDialog(dialog, 1);
}

// Finds the record of a slider or of a number field. Looking up by field skips rows without a
// slider, so typing in a plain edit field moves nothing. The pointer refers into
// `setting_controls` and lasts until that vector changes.
const SettingControl* FindControl(HWND window, bool by_slider) {
  for (const SettingControl& control : setting_controls) {
    if ((by_slider ? control.slider : control.value) == window &&
        (by_slider || control.slider != nullptr)) {
      return &control;
    }
  }
  return nullptr;
}

void NumberFieldChanged(HWND field) {
  const SettingControl* control = FindControl(field, false);
  if (control == nullptr) return;
  wchar_t text[63] = {};
  GetWindowTextW(field, text, 63);
  // The slider follows the typed text, but the text is left alone; rewriting it here would disturb
  // the player in the middle of a number.
  sync_guard = true;
  SendMessageW(control->slider, TBM_SETPOS, TRUE,
               SliderPosition(WideToUtf8(std::wstring_view(text)), control->min, control->max));
  sync_guard = false;
}

void SliderMoved(HWND slider) {
  const SettingControl* control = FindControl(slider, true);
  if (control == nullptr) return;
  const auto position = static_cast<int32_t>(SendMessageW(slider, TBM_GETPOS, 0, 0));
  const bool integer =
      SettingsSchema()[static_cast<std::size_t>(control->row)].type == SettingType::Int;
  const std::wstring text =
      Utf8ToWide(SliderValueText(position, control->min, control->max, integer));
  // SetWindowTextW sends EN_CHANGE before it returns. Without the guard, NumberFieldChanged would
  // move the slider again from the rounded text while it is being dragged.
  sync_guard = true;
  SetWindowTextW(control->value, text.c_str());
  sync_guard = false;
}

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return InitialiseDialog(dialog);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID != kTabStripId) return FALSE;
      DrawTabItem(*item);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->idFrom == kTabStripId && header->code == TCN_SELCHANGE) {
        ShowSettingsTab(static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        // Erases the dialog as well, so that nothing of the hidden page remains between the new
        // controls.
        InvalidateRect(dialog, nullptr, TRUE);
      }
      return FALSE;
    }
    case WM_HSCROLL:
      // `lparam` holds the slider's handle; it is null when a window's own scroll bar sends the
      // message.
      if (!sync_guard && lparam != 0) SliderMoved(reinterpret_cast<HWND>(lparam));
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, IsDisabledRowLabel(dialog, reinterpret_cast<HWND>(lparam)) ? kDisabledText
                                                                                  : kStaticText);
      SetBkColor(dc, kBackground);
      SetBkMode(dc, TRANSPARENT);
      // The colour messages are an exception in dialog procedures: the brush is returned directly,
      // not through DWLP_MSGRESULT. It stays owned by this code and must outlive the painting.
      return reinterpret_cast<INT_PTR>(background_brush);
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, kFieldText);
      SetBkColor(dc, kField);
      return reinterpret_cast<INT_PTR>(field_brush);
    }
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(background_brush);
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kSaveId:
          SaveAndClose(dialog);
          return TRUE;
        case kCancelId:
        // The dialog manager sends IDCANCEL for the Escape key, which thus acts like the Cancel
        // button.
        case IDCANCEL:
          EndDialog(dialog, 2);
          return TRUE;
        default:
          // Edit fields of any row arrive here; FindControl sorts out those with a slider.
          if (HIWORD(wparam) == EN_CHANGE && !sync_guard) {
            NumberFieldChanged(reinterpret_cast<HWND>(lparam));
          }
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, 2);
      return TRUE;
    default:
      return FALSE;
  }
}

// The in-memory template: no controls (they are made at initialisation),
// 460 by 460 dialog units, title "Tarnwell", Segoe UI at 9 points.
std::vector<WORD> DialogTemplate() {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
  // DS_SETFONT announces that a point size and a face name follow the title. Without the flag
  // those words would not be read as a font.
  header->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  header->cdit = 0;
  header->x = 0;
  header->y = 0;
  // `header` points into the vector, so its fields must be filled before the first push_back,
  // which may move the storage.
  header->cx = 460;
  header->cy = 460;
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  for (const wchar_t* text : {L"Tarnwell"}) {
    for (const wchar_t* c = text; *c != L'\0'; ++c) words.push_back(static_cast<WORD>(*c));
    words.push_back(0);
  }
  words.push_back(9);  // points
  for (const wchar_t* c = L"Segoe UI"; *c != L'\0'; ++c) words.push_back(static_cast<WORD>(*c));
  words.push_back(0);
  return words;
}

}  // namespace

void OpenSettingsDialog(HWND main_window) {
  // The schema is built once per run, but both files are read again at each opening.
  // FillLauncherRows comes after ReadLauncherIni because it works from the launcher's settings.
  if (SettingsSchema().empty()) BuildSettingsSchema();
  settings_path = LauncherFile(L"tarnwell.toml");
  LoadSettingsToml(settings_path);
  ReadLauncherIni(LauncherIniPath());
  FillLauncherRows();
  const std::vector<WORD> dialog_template = DialogTemplate();
  // Returns once EndDialog has been called, so the local template stays alive long enough. The
  // result, 1 for saved and 2 for cancelled, is not used.
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                          reinterpret_cast<const DLGTEMPLATE*>(dialog_template.data()), main_window,
                          SettingsDialogProc, 0);
}

}  // namespace launcher
