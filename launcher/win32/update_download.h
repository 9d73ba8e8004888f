// The update flow started from the banner: confirmation, download with its
// progress dialog and worker, the digest check and the start of the helper.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace launcher {

inline constexpr UINT kDownloadProgressMessage = WM_USER + 1;
inline constexpr UINT kDownloadDoneMessage = WM_USER + 2;

// Shared by the download dialog and its worker for one modal dialog.
struct DownloadJob {
  std::wstring url;
  std::wstring file_path;
  HWND dialog = nullptr;
  HANDLE worker = nullptr;
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> downloaded{0};
  std::atomic<uint64_t> total{0};  // 0 when the server sent no Content-Length
  bool success = false;            // read only after the worker was joined
};

struct UpdateTextSet {
  std::wstring confirm_caption;
  std::wstring confirm_question;
  std::wstring download_caption;
  std::wstring failure_caption;
  std::wstring failure_message;
};

// The update's translated texts, fresh for each run.
UpdateTextSet UpdateTexts();

// Fetches the job's URL into its file; reports with the two messages above.
DWORD WINAPI DownloadThread(LPVOID job);
INT_PTR CALLBACK DownloadDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The banner's action: offers, downloads, checks and hands over to the helper.
void RunUpdate(HWND main_window);

}  // namespace launcher
