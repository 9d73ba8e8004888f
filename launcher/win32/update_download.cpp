/*
 * Takes the player from the update offer to a running helper. RunUpdate confirms, then shows a
 * modal dialog whose WM_INITDIALOG starts a worker thread; the worker writes the archive to the
 * temporary folder and reports by posted messages. Both sides share one DownloadJob on RunUpdate's
 * stack, so the dialog must not end before the worker has. After that the file has to pass the
 * digest check and the archive checks, in this order, before the helper starts and the main window
 * is asked to close.
 */
#include "update_download.h"

#include <commctrl.h>

#include "core/download_dialog_layout.h"
#include "core/main_window_model.h"
#include "core/text.h"
#include "https_client.h"
#include "launcher_directory.h"
#include "sha256_file.h"
#include "temp_folder.h"
#include "update_archive.h"
#include "update_check.h"
#include "update_dialogs.h"

namespace launcher {
namespace {

constexpr int kProgressId = 800;
constexpr int kStatusId = 801;
constexpr int kCancelId = 802;
// The bar counts in thousandths of the download, so its positions stay small whatever the size of
// the archive.
constexpr int kProgressRange = 1000;
constexpr COLORREF kDownloadText = RGB(220, 220, 220);

// The worker's transfer; true only when the whole body was written.
bool Download(DownloadJob& job) {
  const std::optional<HttpsTarget> target = HttpsTargetFromUrl(job.url);
  if (!target) return false;
  HttpsRequest request;
  if (!request.Open(*target) || request.Status() != HTTP_STATUS_OK) return false;
  const std::optional<uint64_t> length = request.ContentLength();
  job.total.store(length.value_or(0));

  HANDLE file = CreateFileW(job.file_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::string piece;
  // Cancel is looked at between pieces, so it takes effect once the current read and write have
  // returned.
  while (ok && !job.cancel.load()) {
    if (!request.ReadPiece(piece)) {
      ok = false;
      break;
    }
    // An empty piece marks the end of the body; whether it came too early is decided by the length
    // check below.
    if (piece.empty()) break;
    DWORD written = 0;
    if (!WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) ||
        written != piece.size()) {
      ok = false;
      break;
    }
    job.downloaded.fetch_add(written);
    // Posted, not sent: the dialog's thread may already be waiting for this thread to end, and a
    // sent message would then block both.
    PostMessageW(job.dialog, kDownloadProgressMessage, 0, 0);
  }
  // The file was opened without sharing, so it has to be closed before DeleteFileW can remove it.
  CloseHandle(file);
  // A cut connection can look like a normal end: the length tells them apart.
  ok = ok && !job.cancel.load() && (!length || job.downloaded.load() == *length);
  if (!ok) DeleteFileW(job.file_path.c_str());
  return ok;
}

void ShowProgress(HWND dialog, const DownloadJob& job) {
  const uint64_t downloaded = job.downloaded.load();
  const uint64_t total = job.total.load();
  // With 5,242,880 of 20,971,520 bytes the position is 250 and the text reads "5 / 20 MB"; the
  // shift by 20 drops any started megabyte. An unknown total leaves the bar at 0 and avoids a
  // division by zero.
  const uint64_t position = total == 0 ? 0 : downloaded * kProgressRange / total;
  SendDlgItemMessageW(dialog, kProgressId, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  const std::wstring status =
      std::to_wstring(downloaded >> 20) + L" / " + std::to_wstring(total >> 20) + L" MB";
  SetDlgItemTextW(dialog, kStatusId, status.c_str());
}

// Grows the dialog by what its client lacks for the layout, keeping its centre.
void GrowClient(HWND dialog, int32_t extra_width, int32_t extra_height) {
  if (extra_width <= 0 && extra_height <= 0) return;
  RECT window{};
  GetWindowRect(dialog, &window);
  // What is added to the outer size is gained by the client, as the frame stays the same. For 40
  // extra pixels the left edge moves 20 to the left and the width grows by 40, so the centre stays
  // put.
  SetWindowPos(dialog, nullptr, window.left - extra_width / 2, window.top - extra_height / 2,
               window.right - window.left + extra_width, window.bottom - window.top + extra_height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND AddControlAt(HWND dialog, const wchar_t* class_name, const wchar_t* text, DWORD style, int id,
                  const PixelRect& rect) {
  return AddControl(dialog, class_name, text, style, id, rect.x, rect.y, rect.width, rect.height);
}

void CreateDownloadControls(HWND dialog) {
  RECT client{};
  GetClientRect(dialog, &client);
  const DownloadDialogLayout layout = LayOutDownloadDialog(client.right, client.bottom);
  // The control positions below belong to the enlarged client, not to the one just measured.
  GrowClient(dialog, layout.client_width - client.right, layout.client_height - client.bottom);
  AddControlAt(dialog, L"STATIC", Translate("Update \xE2\x80\x94 preparing installer..."),
               SS_ENDELLIPSIS | SS_NOPREFIX, kStatusId, layout.status);
  AddControlAt(dialog, PROGRESS_CLASSW, L"", PBS_SMOOTH, kProgressId, layout.progress);
  // A new progress bar runs from 0 to 100; without this range it would look full after a tenth of
  // the download.
  SendDlgItemMessageW(dialog, kProgressId, PBM_SETRANGE32, 0, kProgressRange);
  AddControlAt(dialog, L"BUTTON", Translate("Cancel"), WS_TABSTOP, kCancelId, layout.cancel);
}

void ShowFailure(HWND main_window, const UpdateTextSet& texts, const std::wstring& message) {
  MessageBoxW(main_window, message.c_str(), texts.failure_caption.c_str(), MB_OK | MB_ICONERROR);
}

// Why the downloaded archive cannot be installed here, for the player; empty
// when it can. These are the helper's own checks, made before the launcher
// closes; the helper makes them again, since the drives may fill meanwhile.
std::wstring ArchiveRefusal(const std::wstring& archive_path, const std::wstring& temp) {
  // Local on purpose of its lifetime: the archive's file is closed when this function returns,
  // before RunUpdate deletes a refused archive.
  UpdateArchive archive;
  std::wstring reason;
  if (!OpenUpdateArchive(archive_path, archive, reason)) {
    return Translate(std::string("The update archive cannot be read, so it was not installed."));
  }
  UpdatePlan plan;
  return UpdateRefusalMessage(
      CheckUpdateArchive(archive, temp, LauncherDirectory().wstring(), plan));
}

// Copies this program to the helper path and starts it; false on failure.
bool StartHelper(const std::wstring& temp, const std::wstring& archive,
                 const std::wstring& sha256) {
  const std::wstring self = ModuleFileName();
  // Windows does not let a running program's file be overwritten, so the work is left to a copy
  // outside the installation folder. A copy from an earlier run is replaced; if that one is still
  // running, the copying fails and so does the start.
  const std::wstring helper = temp + L"tw1_update_helper.exe";
  if (self.empty() || !CopyFileW(self.c_str(), helper.c_str(), FALSE)) return false;
  std::wstring command = L"\"" + helper + L"\" --apply-update \"" + archive + L"\" \"" +
                         LauncherDirectory().wstring() + L"\" " +
                         std::to_wstring(GetCurrentProcessId()) + L" " + sha256;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence data() on a string of our own. The
  // temporary folder becomes the working directory, so the helper does not hold the installation
  // folder open as its current one.
  if (!CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, temp.c_str(), &startup, &process)) {
    return false;
  }
  // Closing the handles does not end the helper; it runs on by itself.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

// Reads latest_tag without checking the flag, so the caller must have seen `available` set first,
// as RunUpdate does.
UpdateTextSet UpdateTexts() {
  const UpdateState& update = UpdateInfo();
  UpdateTextSet texts;
  texts.confirm_caption = Translate(std::string("Update available: ")) + update.latest_tag;
  texts.confirm_question = Translate(std::string("Download and install update?"));
  texts.download_caption = Translate(std::string("Downloading update"));
  texts.failure_caption = Translate(std::string("Update failed"));
  texts.failure_message =
      Translate(std::string("Could not download the update zip. Check your internet connection."));
  return texts;
}

DWORD WINAPI DownloadThread(LPVOID parameter) {
  auto& job = *static_cast<DownloadJob*>(parameter);
  // A plain bool is enough here: it is written before the thread ends, and the dialog reads it
  // after waiting for that end.
  job.success = Download(job);
  PostMessageW(job.dialog, kDownloadDoneMessage, 0, 0);
  return 0;
}

INT_PTR CALLBACK DownloadDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages that arrive before WM_INITDIALOG has stored the pointer; the cases that use
  // the job come later.
  auto* job = reinterpret_cast<DownloadJob*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      job = reinterpret_cast<DownloadJob*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      // Has to be set before the thread starts, because the worker posts to this window.
      job->dialog = dialog;
      ApplyDarkLook(dialog);
      CreateDownloadControls(dialog);
      job->worker = CreateThread(nullptr, 0, DownloadThread, job, 0, nullptr);
      // Without a worker nobody else would report the end. `success` is still false, so the dialog
      // closes with the failure result.
      if (job->worker == nullptr) PostMessageW(dialog, kDownloadDoneMessage, 0, 0);
      return TRUE;
    case WM_COMMAND:
      // Only Cancel acts; Esc (IDCANCEL) neither closes nor cancels.
      if (LOWORD(wparam) == kCancelId) job->cancel.store(true);
      return TRUE;
    case WM_CLOSE:
      // Closing just asks the worker to stop. The dialog itself stays until the done message
      // arrives, since the worker still uses the job.
      job->cancel.store(true);
      return TRUE;
    case kDownloadProgressMessage:
      ShowProgress(dialog, *job);
      return TRUE;
    case kDownloadDoneMessage:
      if (job->worker != nullptr) {
        // The worker posts this message shortly before it returns, so the wait is brief; after it
        // nothing touches the job from another thread.
        WaitForSingleObject(job->worker, INFINITE);
        CloseHandle(job->worker);
        job->worker = nullptr;
      }
      EndDialog(dialog, job->success ? 1 : 2);
      return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
      return DarkColours(message, wparam, kDownloadText);
    default:
      return FALSE;
  }
}

void RunUpdate(HWND main_window) {
  const UpdateState& update = UpdateInfo();
  // The acquire load makes the texts written by CheckForUpdate visible here; until it yields true
  // they must not be read.
  if (!update.available.load(std::memory_order_acquire)) return;
  const UpdateTextSet texts = UpdateTexts();
  const std::wstring confirmation = texts.confirm_question + L"\r\n\r\n" +
                                    Translate(std::string("Latest version: ")) + update.latest_tag +
                                    L"\r\n" + Translate(std::string("Current version: ")) +
                                    Utf8ToWide(kLauncherVersion);
  if (ShowConfirmDialog(main_window, texts.confirm_caption, confirmation, kConfirmDialogSize) !=
      IDYES) {
    return;
  }
  const std::wstring temp = TemporaryFolder();
  if (temp.empty()) return;
  // Nothing is installed that cannot be checked against the project's digest.
  if (update.archive_sha256.empty()) {
    ShowFailure(main_window, texts,
                Translate(std::string("The release publishes no SHA-256 digest for its archive, "
                                      "so the update cannot be checked and was not installed.")));
    return;
  }

  DownloadJob job;
  job.url = update.archive_url;
  job.file_path = temp + L"tw1_update.zip";
  const INT_PTR result =
      ShowTemplateDialog(main_window, texts.download_caption, kDownloadDialogSize,
                         DownloadDialogProc, reinterpret_cast<LPARAM>(&job));
  // Covers 2 for a failed or cancelled download as well as the -1 that Windows returns when it
  // cannot create the dialog.
  if (result != 1) {
    DeleteFileW(job.file_path.c_str());
    ShowFailure(main_window, texts, texts.failure_message);
    return;
  }
  const std::optional<std::string> digest = Sha256OfFile(job.file_path);
  // A file that cannot be hashed counts as a mismatch. The check precedes ArchiveRefusal, so the
  // zip reader gets to see just the bytes that the digest stands for.
  if (!digest || Utf8ToWide(*digest) != update.archive_sha256) {
    DeleteFileW(job.file_path.c_str());
    ShowFailure(main_window, texts, texts.failure_message);
    return;
  }
  const std::wstring refusal = ArchiveRefusal(job.file_path, temp);
  if (!refusal.empty()) {
    DeleteFileW(job.file_path.c_str());
    ShowFailure(main_window, texts, refusal);
    return;
  }
  if (!StartHelper(temp, job.file_path, update.archive_sha256)) {
    ShowFailure(main_window, texts, texts.failure_message);
    return;
  }
  // Comes last, so after any failure above the launcher stays open. The helper was given this
  // process's id on its command line.
  PostMessageW(main_window, WM_CLOSE, 0, 0);
}

}  // namespace launcher
