// Runs a copy of PlayTarnwell.exe from a throw-away folder and looks at its window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "wide_text.h"

namespace launcher_test {

// How long a test waits for the launcher's window, and for its exit.
inline constexpr DWORD kStartTimeoutMs = 30000;
inline constexpr DWORD kExitTimeoutMs = 15000;
// How long a test waits for the screen to show what a window of another
// process painted.
inline constexpr DWORD kPictureTimeoutMs = 10000;

// launcher.ini lines that settle the first-run question, so that no message
// box stops the start.
inline constexpr const char* kFirstRunSettled = "launcher_native_offer_v2 = no\r\n";

// A temporary launcher folder: PlayTarnwell.exe, launcher.ini with
// kFirstRunSettled, assets\default.xex and the stand-in game programs;
// removed again at the end.
class LauncherFolder {
 public:
  LauncherFolder();
  ~LauncherFolder();
  LauncherFolder(const LauncherFolder&) = delete;
  LauncherFolder& operator=(const LauncherFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // assets\default.xex of exactly this many bytes.
  void WriteDefaultXex(uint64_t size) const;
  // The stand-in game program under this name (tarnwell.exe, tarnwell_usa.exe).
  void AddGameProgram(const wchar_t* name) const;
  void WriteFile(const wchar_t* name, const std::string& bytes) const;
  // The file's bytes, or empty when it cannot be read.
  std::string ReadFile(const wchar_t* name) const;
  bool Exists(const wchar_t* name) const;
  // The stand-in's record lines, waiting up to `timeout_ms` for the file.
  std::vector<std::string> ReadGameRecord(DWORD timeout_ms) const;

 private:
  std::filesystem::path path_;
};

// A pixel copy of the window's client area, 0x00RRGGBB per pixel.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Pixels inside the rectangle whose brightest channel is at least `level`.
  int CountBright(int left, int top, int right, int bottom, int level) const;
  // Mean of (r + g + b) / 3 over the rectangle.
  double MeanBrightness(int left, int top, int right, int bottom) const;
  bool SavePng(const std::filesystem::path& path) const;
};

// A running launcher started with the folder's copy of PlayTarnwell.exe, from
// a working folder elsewhere.
class LauncherProcess {
 public:
  // `arguments` follow the program path on the command line.
  explicit LauncherProcess(const LauncherFolder& folder, const std::wstring& arguments = {});
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  // The visible TWLauncherWindow of this process, waiting up to `timeout_ms`.
  HWND WaitForWindow(DWORD timeout_ms);
  // A visible top-level window of this process with this class and caption.
  HWND WaitForTopLevel(const wchar_t* class_name, const wchar_t* caption, DWORD timeout_ms);
  // The exit code, or STILL_ACTIVE when it has not ended within `timeout_ms`.
  DWORD WaitForExit(DWORD timeout_ms);
  DWORD id() const { return id_; }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  HWND window_ = nullptr;
};

// What a window of this process paints into a memory bitmap (PrintWindow, answered with
// WM_PRINTCLIENT), whatever the screen shows meanwhile.
Screenshot PrintClient(HWND window);

// The client area of a window of another process as the screen shows it now: its picture comes
// there once that process has painted and Wine has copied the window to the display.
Screenshot CaptureClient(HWND window);

// The screen's copy of the client area once `shows` holds for it, after a repaint was asked
// for, copied again every 50 ms for up to `timeout_ms`; the last copy when it never holds (the
// caller's checks then say what is missing).
Screenshot CaptureClientWhen(HWND window, const std::function<bool(const Screenshot&)>& shows,
                             DWORD timeout_ms);

// Posts one message and gives the launcher time to handle and repaint.
void PostAndSettle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The folder of the running test executable.
std::filesystem::path TestDirectory();

}  // namespace launcher_test
