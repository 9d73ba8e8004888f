/*
 * Runs the launcher as a separate process from a temporary folder and examines it from outside.
 * LauncherFolder lays out the files, LauncherProcess starts the copied program and finds its
 * windows by process id, and the capture functions turn a window into a Screenshot that tests
 * measure. The folder has to outlive the process started from it, since Windows does not delete
 * the program file of a running process. Waiting is done by polling, because the launcher paints
 * and writes in its own time.
 */
#include "launcher_process.h"

#include <gdiplus.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace launcher_test {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kPollMs = 50;

// A null `caption` accepts any title; `found` stays null when no window matches.
struct WindowSearch {
  DWORD process_id;
  const wchar_t* class_name;
  const wchar_t* caption;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || !IsWindowVisible(window)) return TRUE;
  wchar_t class_name[64] = {};
  GetClassNameW(window, class_name, 64);
  if (std::wstring(class_name) != search->class_name) return TRUE;
  if (search->caption != nullptr) {
    wchar_t caption[256] = {};
    // For a window of another process this reads the stored title without sending a message, so a
    // busy launcher cannot block the search.
    GetWindowTextW(window, caption, 256);
    if (std::wstring(caption) != search->caption) return TRUE;
  }
  search->found = window;
  return FALSE;
}

int EncoderClsid(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0;
  UINT bytes = 0;
  Gdiplus::GetImageEncodersSize(&count, &bytes);
  if (bytes == 0) return -1;
  // Sized in bytes, not in entries: the strings that the entries point to, such as MimeType, lie
  // in the same buffer behind the array.
  std::vector<BYTE> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, bytes, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == mime) {
      *clsid = codecs[i].Clsid;
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

fs::path TestDirectory() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

LauncherFolder::LauncherFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  static int serial = 0;
  path_ = fs::path(temp) / (L"tw-launcher-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial));
  fs::remove_all(path_);
  fs::create_directories(path_ / L"assets");
  fs::copy_file(TestDirectory().parent_path() / L"PlayTarnwell.exe", path_ / L"PlayTarnwell.exe");
  WriteFile(L"launcher.ini", kFirstRunSettled);
}

LauncherFolder::~LauncherFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void LauncherFolder::WriteDefaultXex(uint64_t size) const {
  fs::path xex = path_ / L"assets" / L"default.xex";
  { std::ofstream create(xex, std::ios::binary); }
  fs::resize_file(xex, size);
}

void LauncherFolder::AddGameProgram(const wchar_t* name) const {
  fs::copy_file(TestDirectory() / L"tw_stand_in_game.exe", path_ / name,
                fs::copy_options::overwrite_existing);
}

void LauncherFolder::WriteFile(const wchar_t* name, const std::string& bytes) const {
  // Binary mode keeps line ends as given, so tests can compare files byte for byte.
  std::ofstream out(path_ / name, std::ios::binary);
  out << bytes;
}

std::string LauncherFolder::ReadFile(const wchar_t* name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool LauncherFolder::Exists(const wchar_t* name) const { return fs::exists(path_ / name); }

// Reads the file from the start on each round, so a record caught half written is picked up whole
// later. Four lines end the wait; at the timeout whatever is there is returned, so callers check
// the count.
std::vector<std::string> LauncherFolder::ReadGameRecord(DWORD timeout_ms) const {
  fs::path record = path_ / L"game-record.txt";
  for (DWORD waited = 0;; waited += kPollMs) {
    std::ifstream in(record, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= 4 || waited >= timeout_ms) return lines;
    Sleep(kPollMs);
  }
}

// `right` and `bottom` are exclusive, and the rectangle must lie inside the picture because At
// checks no bounds. The colour 0x0C0E12 has 18 as its brightest channel, so it counts up to a
// level of 18.
int Screenshot::CountBright(int left, int top, int right, int bottom, int level) const {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      uint32_t p = At(x, y);
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (std::max({r, g, b}) >= level) ++count;
    }
  }
  return count;
}

// The rectangle must not be empty, as its area is the divisor. A pixel of 0x0C0E12 adds (12 + 14 +
// 18) / 3, about 14.7.
double Screenshot::MeanBrightness(int left, int top, int right, int bottom) const {
  double sum = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      uint32_t p = At(x, y);
      sum += (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3.0;
    }
  }
  return sum / ((right - left) * (bottom - top));
}

bool Screenshot::SavePng(const fs::path& path) const {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  // The inner block destroys the bitmap before GdiplusShutdown, which must come after the last
  // GDI+ object is gone.
  bool saved = false;
  {
    // Captured pixels have a zero top byte, which PNG would store as fully transparent, so a copy
    // is made opaque. The bitmap uses this buffer without copying it, so the buffer is declared
    // first and outlives it.
    std::vector<uint32_t> opaque(pixels);
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppARGB,
                           reinterpret_cast<BYTE*>(opaque.data()));
    CLSID png{};
    if (EncoderClsid(L"image/png", &png) >= 0) {
      saved = bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return saved;
}

LauncherProcess::LauncherProcess(const LauncherFolder& folder, const std::wstring& arguments) {
  std::wstring program = (folder.path() / L"PlayTarnwell.exe").wstring();
  // Quoted so that a path with spaces stays one argument.
  std::wstring command = L"\"" + program + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  // Started from elsewhere: the launcher must not rely on its working folder.
  std::wstring elsewhere = folder.path().parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, hence the mutable data(). The null environment
  // hands down the test's own variables, so a test sets them before starting. On failure
  // `process_` stays null, which started() reports.
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     elsewhere.c_str(), &startup, &info)) {
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
  }
}

LauncherProcess::~LauncherProcess() {
  if (process_ == nullptr) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    // Ends a launcher that a failed test left running, then waits for it to be gone so that its
    // folder can be removed afterwards.
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

HWND LauncherProcess::WaitForTopLevel(const wchar_t* class_name, const wchar_t* caption,
                                      DWORD timeout_ms) {
  for (DWORD waited = 0; waited <= timeout_ms; waited += kPollMs) {
    WindowSearch search{id_, class_name, caption, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    // Serves as the pause between searches and ends the wait early once the launcher has exited; a
    // process that never started makes the wait fail and returns here too.
    if (WaitForSingleObject(process_, kPollMs) != WAIT_TIMEOUT) return nullptr;
  }
  return nullptr;
}

HWND LauncherProcess::WaitForWindow(DWORD timeout_ms) {
  // Only a found window is remembered; after a timeout the next call searches again.
  if (window_ == nullptr) window_ = WaitForTopLevel(L"TWLauncherWindow", nullptr, timeout_ms);
  return window_;
}

DWORD LauncherProcess::WaitForExit(DWORD timeout_ms) {
  WaitForSingleObject(process_, timeout_ms);
  // STILL_ACTIVE is also what the system reports for a running process, so a timeout needs no case
  // of its own.
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_, &code);
  return code;
}

namespace {

// A 32-bit top-down DIB section of the window's client size selected into a memory DC, and the
// copy of its pixels once `draw` has drawn into that DC.
Screenshot DrawnClient(HWND window,
                       const std::function<void(HDC memory, int width, int height)>& draw) {
  Screenshot shot;
  RECT client{};
  GetClientRect(window, &client);
  shot.width = client.right;
  shot.height = client.bottom;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = shot.width;
  // A negative height puts the top row first, matching the y * width + x index in Screenshot::At;
  // rows of 32-bit pixels have no padding.
  info.bmiHeader.biHeight = -shot.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  draw(memory, shot.width, shot.height);
  // GDI may batch drawing calls, so they are forced to finish before the bits are read directly.
  GdiFlush();
  shot.pixels.assign(static_cast<uint32_t*>(bits),
                     static_cast<uint32_t*>(bits) + static_cast<size_t>(shot.width) * shot.height);
  // Clears the top byte, whose content GDI does not define, so that tests can compare a pixel with
  // a plain colour such as 0x0C0E12.
  for (uint32_t& p : shot.pixels) p &= 0x00FFFFFFu;
  // The bitmap has to leave the DC before it can be deleted; its pixels are already copied.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

}  // namespace

Screenshot PrintClient(HWND window) {
  return DrawnClient(
      window, [window](HDC memory, int, int) { PrintWindow(window, memory, PW_CLIENTONLY); });
}

Screenshot CaptureClient(HWND window) {
  // Copies from the screen at the client area's position, so anything lying over the window is in
  // the picture as well.
  return DrawnClient(window, [window](HDC memory, int width, int height) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
  });
}

Screenshot CaptureClientWhen(HWND window, const std::function<bool(const Screenshot&)>& shows,
                             DWORD timeout_ms) {
  // Only marks the window as needing paint; the other process paints when it gets to the message,
  // so the first copies may still show the old picture.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  Screenshot shot = CaptureClient(window);
  // Each copy is tested before the time is checked, so `shows` runs at least once, even with a
  // timeout of 0.
  while (!shows(shot) && GetTickCount64() < deadline) {
    Sleep(kPollMs);
    shot = CaptureClient(window);
  }
  return shot;
}

void PostAndSettle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  PostMessageW(window, message, wparam, lparam);
  // A fixed pause, not proof that the message was handled; where that matters, wait for its effect
  // with CaptureClientWhen.
  Sleep(250);
}

}  // namespace launcher_test
