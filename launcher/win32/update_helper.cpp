// ApplyUpdate: wait for the launcher, check and extract the archive, back up
// the player's files, install the release and start the launcher again.
#include "update_helper.h"

#include <windows.h>

#include <cstdio>

#include "core/main_window_model.h"
#include "core/shader_share.h"
#include "core/text.h"
#include "core/update_release.h"
#include "file_tree.h"
#include "sha256_file.h"
#include "temp_folder.h"

namespace launcher {
namespace {

constexpr DWORD kLauncherExitWaitMs = 20000;
constexpr DWORD kSettleMs = 500;
// Program files may stay locked for a moment after the launcher ends: about
// five seconds of attempts.
constexpr int kCopyAttempts = 20;
constexpr DWORD kCopyRetryMs = 250;

constexpr const wchar_t* kLauncherProgram = L"PlayTarnwell.exe";
// Installed in this order; the launcher itself comes after everything else
// (see ApplyUpdate). Settings files are never taken from the archive.
constexpr const wchar_t* kProgramFiles[] = {
    L"tarnwell.exe",
    L"rexruntimerd.dll",
    L"rexgpu-xenosrd.dll",
    L"TracyClientrd.dll",
    L"amd_fidelityfx_dx12drel.dll",
    L"tarnwell_usa.exe",
    L"gamecontrollerdb.txt",
    L"README.txt",
};
constexpr const wchar_t* kSettingsFiles[] = {L"tarnwell.toml", L"launcher.ini",
                                             L"tarnwell.toml.backup"};
constexpr const wchar_t* kRequiredFolders[] = {L"prompts", L"textures"};
constexpr const wchar_t* kShareableCache = L"userdata\\cache\\shaders\\shareable";

std::wstring g_log_path;

// The staging folder itself, or its first sub-folder, that holds the launcher.
std::wstring ResolveArchiveRoot(const std::wstring& staging) {
  if (IsFile(JoinPath(staging, kLauncherProgram))) return staging;
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW(JoinPath(staging, L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return staging;
  std::wstring root = staging;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    const std::wstring candidate = JoinPath(staging, name);
    if (IsFile(JoinPath(candidate, kLauncherProgram))) {
      root = candidate;
      break;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return root;
}

// Copies one program file with retries; false with `error` set after the last.
bool InstallProgramFile(const std::wstring& root, const std::wstring& install, const wchar_t* name,
                        std::wstring& error) {
  const std::wstring source = JoinPath(root, name);
  if (!IsFile(source)) {
    UpdateLog(std::wstring(L"skip: ") + name + L" (not in zip)");
    return true;
  }
  const std::wstring target = JoinPath(install, name);
  DWORD code = 0;
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (CopyFileW(source.c_str(), target.c_str(), FALSE)) {
      UpdateLog(std::wstring(L"copy: ") + name);
      return true;
    }
    code = GetLastError();
    Sleep(kCopyRetryMs);
  }
  error = std::wstring(L"copy failed: ") + name + L" (" + std::to_wstring(code) + L")";
  return false;
}

// Copies a content folder of the release when the archive has it.
bool InstallFolder(const std::wstring& root, const std::wstring& install,
                   const std::wstring& relative, std::wstring& error) {
  const std::wstring source = JoinPath(root, relative);
  if (!IsFolder(source)) return true;
  return CopyTreeExcept(source, JoinPath(install, relative), L"", error);
}

void BackUp(const std::wstring& install, const std::wstring& backup) {
  RemoveTree(backup);
  CreateFolders(backup);
  const std::wstring userdata = JoinPath(install, L"userdata");
  if (IsFolder(userdata)) {
    std::wstring error;
    if (CopyTreeExcept(userdata, JoinPath(backup, L"userdata"), L"cache", error)) {
      UpdateLog(L"backup: userdata (without cache) -> " + backup);
    } else {
      UpdateLog(L"backup FAILED (continuing): " + error);
    }
  }
  for (const wchar_t* name : kSettingsFiles) {
    const std::wstring file = JoinPath(install, name);
    if (IsFile(file)) CopyFileW(file.c_str(), JoinPath(backup, name).c_str(), FALSE);
  }
}

bool VerifyArchive(const std::wstring& archive, const std::wstring& expected, std::wstring& error) {
  const std::string wanted = WideToUtf8(expected);
  if (!IsSha256Hex(wanted)) {
    error = L"no valid SHA-256 digest was given for the archive";
    return false;
  }
  const std::optional<std::string> actual = Sha256OfFile(archive);
  if (!actual) {
    error = L"cannot read the archive to check its SHA-256 digest";
    return false;
  }
  std::string lower = wanted;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (*actual != lower) {
    error =
        L"archive digest mismatch: expected " + Utf8ToWide(lower) + L", got " + Utf8ToWide(*actual);
    return false;
  }
  UpdateLog(L"verify: sha256 " + Utf8ToWide(*actual) + L" ok");
  return true;
}

// Every step that can fail the update, in order; false with `error` set.
bool Install(const std::wstring& archive, const std::wstring& install,
             const std::wstring& expected_sha256, const std::wstring& staging,
             const std::wstring& backup, std::wstring& error) {
  if (!VerifyArchive(archive, expected_sha256, error)) return false;
  if (!ExtractZip(archive, staging, error)) return false;
  const std::wstring root = ResolveArchiveRoot(staging);
  UpdateLog(L"stage: zip root resolved to " + root);

  BackUp(install, backup);

  for (const wchar_t* name : kProgramFiles) {
    if (!InstallProgramFile(root, install, name, error)) return false;
  }
  // The sharing address of the release's build travels with its programs.
  const std::wstring endpoint_file = Utf8ToWide(kShareEndpointFile);
  if (!InstallProgramFile(root, install, endpoint_file.c_str(), error)) return false;
  for (const wchar_t* folder : kRequiredFolders) {
    if (!IsFolder(JoinPath(root, folder))) continue;
    if (!InstallFolder(root, install, folder, error)) return false;
    UpdateLog(std::wstring(L"copy: ") + folder + L"/*");
  }
  std::wstring optional_error;
  if (IsFolder(JoinPath(root, L"native"))) {
    if (InstallFolder(root, install, L"native", optional_error)) {
      UpdateLog(L"copy: native/*");
    } else {
      UpdateLog(L"native copy FAILED (continuing): " + optional_error);
    }
  }
  if (IsFolder(JoinPath(root, kShareableCache))) {
    if (InstallFolder(root, install, kShareableCache, optional_error)) {
      UpdateLog(L"copy: cache/shaders/shareable/*");
    } else {
      UpdateLog(L"shareable cache copy FAILED (continuing): " + optional_error);
    }
  }
  // Last, so that an update that failed above leaves the previous launcher,
  // which still offers this release and can apply it again.
  return InstallProgramFile(root, install, kLauncherProgram, error);
}

}  // namespace

void UpdateLog(const std::wstring& line) {
  if (g_log_path.empty()) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[32] = {};
  std::snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d] ", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  const std::string text = stamp + WideToUtf8(line.data(), line.size()) + "\r\n";
  HANDLE log = CreateFileW(g_log_path.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(log);
}

void RelaunchLauncher(const std::wstring& install_folder) {
  const std::wstring program = JoinPath(install_folder, kLauncherProgram);
  std::wstring command = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     install_folder.c_str(), &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

int ApplyUpdate(const std::wstring& archive_path, const std::wstring& install_folder,
                std::optional<uint32_t> launcher_process_id, const std::wstring& expected_sha256) {
  const std::wstring temp = TemporaryFolder();
  if (temp.empty()) return 2;
  g_log_path = temp + L"tw1_update.log";
  HANDLE log = CreateFileW(g_log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
  const std::wstring staging = temp + L"tw1_update_staging";
  const std::wstring backup = temp + L"tw1_update_backup";

  UpdateLog(L"update helper " + Utf8ToWide(kLauncherVersion) + L" starting; zip=" + archive_path +
            L" dest=" + install_folder);
  if (!launcher_process_id) {
    UpdateLog(L"wait: the launcher's process id does not fit in 32 bits; not waiting");
  } else if (*launcher_process_id != 0) {
    HANDLE launcher = OpenProcess(SYNCHRONIZE, FALSE, *launcher_process_id);
    if (launcher != nullptr) {
      UpdateLog(L"wait: launcher exit");
      WaitForSingleObject(launcher, kLauncherExitWaitMs);
      CloseHandle(launcher);
    }
  }
  Sleep(kSettleMs);

  std::wstring error;
  const bool installed =
      Install(archive_path, install_folder, expected_sha256, staging, backup, error);
  RemoveTree(staging);
  DeleteFileW(archive_path.c_str());
  if (installed) {
    UpdateLog(L"update: success -- relaunching");
    DeleteFileW(g_log_path.c_str());
    RelaunchLauncher(install_folder);
    return 0;
  }
  UpdateLog(L"FAILED: " + error);
  UpdateLog(L"update: aborted -- launching previous build");
  RelaunchLauncher(install_folder);
  return 1;
}

}  // namespace launcher
