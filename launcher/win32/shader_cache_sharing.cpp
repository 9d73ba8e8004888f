/*
 * Offers a player's shader cache for upload, once consent and an address are present. The flow is
 * a chain of early exits: address, stored or newly asked consent, an existing folder worth
 * sharing, and a marker that does not already match its fingerprint. After that a message and a
 * script are written to the temporary folder, and a hidden PowerShell process runs the script
 * while the launcher goes on. Consent and fingerprint are kept in launcher.ini.
 */
#include "shader_cache_sharing.h"

#include <windows.h>

#include <vector>

#include "core/launcher_ini.h"
#include "core/settings_file.h"
#include "core/shader_share.h"
#include "core/text.h"
#include "file_tree.h"
#include "launcher_directory.h"
#include "temp_folder.h"

namespace launcher {
namespace {

constexpr const char* kSharedFingerprintKey = "shader_cache_shared_fp";
constexpr const char* kConsentCaption = "Help other players?";
constexpr const char* kConsentQuestion =
    "Share your shader cache with the project?\n\nWhen enabled, the launcher sends the shader "
    "cache the game builds while you play (only shader microcode and pipeline descriptions - no "
    "personal data, no save games) to the developers. Merged caches ship with the next release, "
    "so people who play after you get fewer stutters in new scenes.\n\nYou can change this later "
    "in Settings -> Advanced -> Share Shader Cache.";

// The folder's regular files, in the order the listing gives them.
std::vector<ShareableFile> ListFiles(const std::wstring& folder) {
  std::vector<ShareableFile> files;
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW(JoinPath(folder, L"*").c_str(), &entry);
  // A folder that cannot be listed gives the same empty result as one without files.
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
      continue;
    }
    ShareableFile file;
    file.name = WideToUtf8(entry.cFileName);
    // Windows splits the size into two 32-bit halves: high 1 and low 5 give 4294967296 + 5 =
    // 4294967301. The cast must come before the shift, or the high half would be lost.
    file.size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    file.write_time =
        static_cast<int64_t>((static_cast<uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                             entry.ftLastWriteTime.dwLowDateTime);
    files.push_back(std::move(file));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return files;
}

// Replaces an existing file. A short write counts as failure, and the handle is closed on return,
// so another process can open the file.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  return ok;
}

// This process's environment with one variable set, as a block for CreateProcessW.
std::wstring EnvironmentWith(const std::wstring& name, const std::wstring& value) {
  std::wstring block;
  if (LPWCH current = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry != 0; entry += wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Requiring '=' right after the name keeps longer names apart: for "PATH", "Path=x" is
      // dropped, while "PATHEXT=x" stays. The size test comes first so that the index is valid.
      const bool same_name = text.size() > name.size() && text[name.size()] == L'=' &&
                             _wcsnicmp(entry, name.c_str(), name.size()) == 0;
      if (!same_name) block.append(text).push_back(L'\0');
    }
    FreeEnvironmentStringsW(current);
  }
  block.append(name).append(L"=").append(value).push_back(L'\0');
  // An extra null after the last entry ends the block; CreateProcessW would otherwise read past
  // it.
  block.push_back(L'\0');
  return block;
}

// Starts the script hidden, without waiting; the address travels only in
// the environment of the new process.
void StartUpload(const std::wstring& script, const std::string& endpoint) {
  // CreateProcessW may write to the command line, so it needs a modifiable string. The quotes keep
  // a script path with spaces in one piece.
  std::wstring command =
      L"powershell.exe -NoProfile -WindowStyle Hidden -ExecutionPolicy Bypass -File \"" + script +
      L"\"";
  std::wstring environment =
      EnvironmentWith(Utf8ToWide(kShareEndpointVariable), Utf8ToWide(endpoint));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                     CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                     &startup, &process)) {
    // Closing the handles does not stop the process; it just gives up the launcher's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

// An empty result switches sharing off: ShareShaderCache returns early and the settings dialog
// disables its row.
std::string ShareEndpoint() { return ReadShareEndpoint(LauncherDirectory() / kShareEndpointFile); }

void ShareShaderCache() {
  const std::string endpoint = ShareEndpoint();
  if (endpoint.empty()) return;
  ShareShaderCacheTo(LauncherDirectory(), endpoint);
}

void ShareShaderCacheTo(const std::filesystem::path& launcher_folder, const std::string& endpoint) {
  const std::filesystem::path ini_path = launcher_folder / L"launcher.ini";
  ReadLauncherIni(ini_path);
  LauncherIniMap& ini = LauncherIni();
  // The question appears only while the key is absent. Either answer is stored, so a "no" is
  // remembered as well.
  if (ini.find(kShareConsentKey) == ini.end()) {
    const std::wstring caption = Translate(std::string(kConsentCaption));
    const std::wstring question = Translate(std::string(kConsentQuestion));
    const int answer =
        MessageBoxW(nullptr, question.c_str(), caption.c_str(), MB_ICONQUESTION | MB_YESNO);
    ini[kShareConsentKey] = answer == IDYES ? "on" : "off";
    WriteLauncherIni(ini_path);
  }
  // Any value other than "on" counts as no consent.
  if (ini[kShareConsentKey] != "on") return;

  const std::wstring folder =
      JoinPath(launcher_folder.wstring(), L"userdata\\cache\\shaders\\shareable");
  if (!IsFolder(folder)) return;
  const ShareSummary summary = SummariseShareableFiles(ListFiles(folder));
  if (!IsWorthSharing(summary)) return;

  const std::wstring marker = JoinPath(folder, L".shared_fp");
  // A missing or unreadable marker does not stop the upload. The script receives the same marker
  // path.
  std::string marker_text;
  if (ReadFileBytes(marker, marker_text) == FileReadResult::Loaded &&
      MarkerMatches(marker_text, summary.fingerprint)) {
    return;
  }
  // Recorded before anything is sent, so this entry does not prove that an upload succeeded.
  ini[kSharedFingerprintKey] = summary.fingerprint;
  WriteLauncherIni(ini_path);

  const std::wstring temp = TemporaryFolder();
  if (temp.empty()) return;
  const std::wstring archive_name =
      L"TWRecomp_shadercache_" + Utf8ToWide(summary.fingerprint) + L".zip";
  // File names are appended directly, so the temporary folder's path must end in a separator.
  const std::wstring script = temp + L"tw1_share_cache.ps1";
  ShareScriptPaths paths;
  paths.shareable_folder = WideToUtf8(folder);
  paths.temp_folder = WideToUtf8(temp);
  paths.archive_name = WideToUtf8(archive_name);
  paths.archive = WideToUtf8(temp + archive_name);
  paths.message = WideToUtf8(temp + L"tw1_share_cache.json");
  paths.marker = WideToUtf8(marker);
  // Message and script must both be complete before the process starts, since it runs on its own
  // from then on.
  if (!WriteWholeFile(temp + L"tw1_share_cache.json",
                      ShareMessageJson(ShareMessageText(summary)))) {
    return;
  }
  if (!WriteWholeFile(script, ShareScriptText(paths, summary.fingerprint))) return;
  StartUpload(script, endpoint);
}

}  // namespace launcher
