/*
 * Turns window messages into calls on one file-wide button model and carries out what the model
 * answers. The input cases of MainWindowProc pass the event to the model, and ApplyOutcome
 * performs the capture, repaint and action that come back. Layout runs on creation, on resize and
 * on WM_APP, and the painter reads the same model through MainButtons. The class must be
 * registered before CreateMainWindow, which finds it by name.
 */
#include "main_window.h"

#include <windowsx.h>

#include <atomic>

#include "core/text.h"
#include "game_launch.h"
#include "main_window_paint.h"
#include "process_reset.h"
#include "resource_ids.h"
#include "settings_dialog.h"
#include "update_check.h"
#include "update_download.h"

namespace launcher {

namespace {

MainWindowModel main_window_model;

// No erase is requested, because the painter covers the whole client area with each frame.
void Invalidate(HWND window) { InvalidateRect(window, nullptr, FALSE); }

void PerformAction(HWND window, ButtonAction action) {
  switch (action) {
    case ButtonAction::Play:
      LaunchGame(window);
      break;
    case ButtonAction::Settings:
      OpenSettingsDialog(window);
      break;
    case ButtonAction::Exit:
      // Posted rather than sent, so the current input message finishes before the window starts to
      // close.
      PostMessageW(window, WM_CLOSE, 0, 0);
      break;
    case ButtonAction::InstallUpdate:
      RunUpdate(window);
      break;
    case ButtonAction::None:
      break;
  }
}

// The action comes last: it may open a modal dialog or close the window.
void ApplyOutcome(HWND window, const InputOutcome& outcome) {
  if (outcome.capture) SetCapture(window);
  if (outcome.release_capture) ReleaseCapture();
  if (outcome.repaint) Invalidate(window);
  PerformAction(window, outcome.action);
}

void LayoutFromClient(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  LayoutButtons(client.right - client.left, client.bottom - client.top);
}

}  // namespace

void LayoutButtons(int32_t client_width, int32_t client_height) {
  UpdateState& update = UpdateInfo();
  // latest_tag is read only once this flag is seen set. The acquire load makes what was written
  // before a matching release store visible here.
  bool available = update.available.load(std::memory_order_acquire);
  LayoutButtons(main_window_model, client_width, client_height, available,
                available ? update.latest_tag : std::wstring());
}

const MainWindowModel& MainButtons() { return main_window_model; }

void ResetMainButtonsForTesting() { main_window_model = {}; }

namespace {

// The start window's part of the tests' process-state reset.
const tarnwell::ProcessStateReset reset_main_buttons(ResetMainButtonsForTesting);

}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      LayoutFromClient(window);
      return 0;
    case WM_APP:
      // Laying out again picks up an update flag set since the last layout, so the banner can
      // appear without a resize.
      LayoutFromClient(window);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_SIZE:
      // Minimising also arrives here, with a size of 0 by 0, and restoring sends the real size
      // again.
      LayoutButtons(LOWORD(lparam), HIWORD(lparam));
      Invalidate(window);
      return 0;
    case WM_PAINT:
      PaintMainWindow(window);
      return 0;
    case WM_PRINTCLIENT:
      PrintMainWindow(window, reinterpret_cast<HDC>(wparam));
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, so Windows does not fill it before the finished frame is
      // copied, which would flicker.
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
      ApplyOutcome(window, OnKeyDown(main_window_model, static_cast<uint32_t>(wparam)));
      return 0;
    case WM_MOUSEMOVE: {
      ApplyOutcome(window,
                   OnMouseMove(main_window_model, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
      // Windows cancels leave tracking once WM_MOUSELEAVE has been sent, so each move requests it
      // again. Without it a button would stay highlighted after the pointer left the window.
      TRACKMOUSEEVENT track{};
      track.cbSize = sizeof(track);
      track.dwFlags = TME_LEAVE;
      track.hwndTrack = window;
      track.dwHoverTime = 0;
      TrackMouseEvent(&track);
      return 0;
    }
    case WM_LBUTTONDOWN:
      ApplyOutcome(window,
                   OnButtonDown(main_window_model, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
      return 0;
    case WM_LBUTTONUP:
      ApplyOutcome(window,
                   OnButtonUp(main_window_model, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
      return 0;
    case WM_MOUSELEAVE:
      ApplyOutcome(window, OnMouseLeave(main_window_model));
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = MainWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
  window_class.hIconSm = window_class.hIcon;
  window_class.lpszClassName = kMainWindowClass;
  return RegisterClassExW(&window_class) != 0;
}

HWND CreateMainWindow(HINSTANCE instance) {
  RECT outer{0, 0, kClientWidth, kClientHeight};
  // Grows the client size by caption and borders; FALSE means there is no menu. Centring uses this
  // outer size: an outer width of 1286 on a 1920 pixel screen gives x = (1920 - 1286) / 2 = 317.
  AdjustWindowRectEx(&outer, kMainWindowStyle, FALSE, 0);
  int width = outer.right - outer.left;
  int height = outer.bottom - outer.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  std::wstring title = Utf8ToWide(WindowTitle());
  return CreateWindowExW(0, kMainWindowClass, title.c_str(), kMainWindowStyle, x, y, width, height,
                         nullptr, nullptr, instance, nullptr);
}

}  // namespace launcher
