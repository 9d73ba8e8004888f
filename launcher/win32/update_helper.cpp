// ApplyUpdate: wait for the launcher, check and extract the archive, back up
// the player's files, install the release and start the launcher again.
#include "update_helper.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "core/main_window_model.h"
#include "core/shader_share.h"
#include "core/text.h"
#include "core/update_release.h"
#include "file_tree.h"
#include "sha256_file.h"
#include "temp_folder.h"
#include "update_archive.h"
#include "update_install.h"

namespace launcher {
namespace {

constexpr DWORD kSettleMs = 500;

constexpr const wchar_t* kLauncherProgram = L"PlayTarnwell.exe";
// Installed in this order; the launcher itself comes after everything else
// (see Install). Settings files are never taken from the archive.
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

// The content folders, in the order they are installed.
struct ReleaseFolder {
  const wchar_t* relative;
  const wchar_t* log_name;  // in "copy: <name>/*"
  bool required;            // a failed copy ends the update
  const wchar_t* failed;    // log text of a failed optional copy
};
constexpr ReleaseFolder kReleaseFolders[] = {
    {L"prompts", L"prompts", true, nullptr},
    {L"textures", L"textures", true, nullptr},
    {L"native", L"native", false, L"native copy FAILED (continuing): "},
    {L"userdata\\cache\\shaders\\shareable", L"cache/shaders/shareable", false,
     L"shareable cache copy FAILED (continuing): "},
};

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

// What the staged release installs, in order.
struct InstallPlan {
  std::vector<InstallItem> programs;  // the launcher not among them
  struct Folder {
    const ReleaseFolder* folder;
    std::vector<TreeEntry> entries;
  };
  std::vector<Folder> folders;
  std::optional<InstallItem> launcher;
};

std::optional<InstallItem> ProgramItem(const std::wstring& root, const std::wstring& name) {
  const std::wstring source = JoinPath(root, name);
  const std::optional<FileStamp> stamp = ReadFileStamp(source);
  if (!stamp) {
    UpdateLog(L"skip: " + name + L" (not in zip)");
    return std::nullopt;
  }
  return InstallItem{source, name, stamp->size};
}

bool PlanInstall(const std::wstring& root, InstallPlan& plan, std::wstring& error) {
  for (const wchar_t* name : kProgramFiles) {
    if (auto item = ProgramItem(root, name)) plan.programs.push_back(*item);
  }
  // The sharing address of the release's build travels with its programs.
  if (auto item = ProgramItem(root, Utf8ToWide(kShareEndpointFile))) {
    plan.programs.push_back(*item);
  }
  for (const ReleaseFolder& folder : kReleaseFolders) {
    const std::wstring source = JoinPath(root, folder.relative);
    if (!IsFolder(source)) continue;
    InstallPlan::Folder planned{&folder, {}};
    std::wstring list_error;
    if (ListTree(source, L"", planned.entries, list_error)) {
      plan.folders.push_back(std::move(planned));
    } else if (folder.required) {
      error = list_error;
      return false;
    } else {
      UpdateLog(folder.failed + list_error);
    }
  }
  plan.launcher = ProgramItem(root, kLauncherProgram);
  return true;
}

std::vector<InstallItem> PlannedItems(const std::wstring& root, const InstallPlan& plan) {
  std::vector<InstallItem> items = plan.programs;
  for (const InstallPlan::Folder& folder : plan.folders) {
    for (const TreeEntry& entry : folder.entries) {
      if (entry.is_folder) continue;
      const std::wstring relative = JoinPath(folder.folder->relative, entry.relative);
      items.push_back({JoinPath(root, relative), relative, entry.size});
    }
  }
  if (plan.launcher) items.push_back(*plan.launcher);
  return items;
}

// Sizes of the player's files that BackUp copies.
std::vector<uint64_t> PlayerFileSizes(const std::wstring& install) {
  std::vector<uint64_t> sizes;
  std::vector<TreeEntry> entries;
  std::wstring ignored;
  ListTree(JoinPath(install, L"userdata"), L"cache", entries, ignored);
  for (const TreeEntry& entry : entries) {
    if (!entry.is_folder) sizes.push_back(entry.size);
  }
  for (const wchar_t* name : kSettingsFiles) {
    if (const auto stamp = ReadFileStamp(JoinPath(install, name))) sizes.push_back(stamp->size);
  }
  return sizes;
}

void BackUp(const std::wstring& install, const std::wstring& backup) {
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

bool InstallProgram(InstallJournal& journal, const InstallItem& item, std::wstring& error) {
  if (!InstallFile(journal, item, kLockedFileAttempts, item.relative, error)) return false;
  UpdateLog(L"copy: " + item.relative);
  return true;
}

bool InstallReleaseFolder(InstallJournal& journal, const std::wstring& root,
                          const InstallPlan::Folder& planned, std::wstring& error) {
  const std::wstring base = planned.folder->relative;
  InstallFolder(journal, base);
  for (const TreeEntry& entry : planned.entries) {
    const std::wstring relative = JoinPath(base, entry.relative);
    if (entry.is_folder) {
      InstallFolder(journal, relative);
      continue;
    }
    const InstallItem item{JoinPath(root, relative), relative, entry.size};
    if (!InstallFile(journal, item, 1, item.source, error)) return false;
  }
  return true;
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

bool Refused(const UpdateRefusal& refusal, std::wstring& error) {
  if (refusal.kind == UpdateRefusalKind::kNone) return false;
  error = Utf8ToWide(UpdateRefusalLogText(refusal));
  return true;
}

// Checks and stages the archive; false with `error` set. Nothing of the
// installation has changed yet.
bool Stage(const std::wstring& archive_path, const std::wstring& install,
           const std::wstring& expected_sha256, const std::wstring& temp,
           const std::wstring& staging, std::wstring& error) {
  if (!VerifyArchive(archive_path, expected_sha256, error)) return false;
  UpdateArchive archive;
  if (!OpenUpdateArchive(archive_path, archive, error)) {
    error = L"zip open failed: " + error;
    return false;
  }
  if (FindRepeatedName(archive.zip, error)) return false;
  if (Refused(CheckArchiveFits(archive, temp, install), error)) return false;
  return ExtractZip(archive, staging, error);
}

// Every step that can fail the update, in order; false with `error` set.
// What was installed before a failure is in the journal.
bool Install(const std::wstring& archive_path, const std::wstring& install,
             const std::wstring& expected_sha256, const std::wstring& temp,
             const std::wstring& staging, const std::wstring& backup, InstallJournal& journal,
             std::wstring& error) {
  if (!Stage(archive_path, install, expected_sha256, temp, staging, error)) return false;
  const std::wstring root = ResolveArchiveRoot(staging);
  UpdateLog(L"stage: zip root resolved to " + root);

  RemoveTree(backup);
  CreateFolders(backup);
  InstallPlan plan;
  if (!PlanInstall(root, plan, error)) return false;
  if (Refused(CheckInstallFits(PlannedItems(root, plan), PlayerFileSizes(install), journal),
              error)) {
    return false;
  }
  BackUp(install, backup);

  for (const InstallItem& item : plan.programs) {
    if (!InstallProgram(journal, item, error)) return false;
  }
  for (const InstallPlan::Folder& planned : plan.folders) {
    const std::size_t file_mark = journal.files.size();
    const std::size_t folder_mark = journal.folders.size();
    std::wstring folder_error;
    if (InstallReleaseFolder(journal, root, planned, folder_error)) {
      UpdateLog(std::wstring(L"copy: ") + planned.folder->log_name + L"/*");
      continue;
    }
    if (planned.folder->required) {
      error = folder_error;
      return false;
    }
    // A folder half copied would mix two releases' files: the old ones come back.
    UpdateLog(planned.folder->failed + folder_error);
    RollBack(journal, file_mark, folder_mark);
  }
  // Last, so that a failure above leaves the previous launcher, which
  // still offers this release and can apply it again.
  return !plan.launcher || InstallProgram(journal, *plan.launcher, error);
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
    UpdateLog(L"wait: the launcher's process id is not a decimal number of 32 bits; not waiting");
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
  InstallJournal journal;
  journal.install_folder = install_folder;
  journal.saved_folder = JoinPath(backup, L"replaced");
  const bool installed =
      Install(archive_path, install_folder, expected_sha256, temp, staging, backup, journal, error);
  if (!installed) {
    UpdateLog(L"FAILED: " + error);
    if ((!journal.files.empty() || !journal.folders.empty()) && !RollBack(journal, 0, 0)) {
      UpdateLog(L"rollback: incomplete; the replaced files are kept in " + journal.saved_folder);
    }
  }
  RemoveTree(staging);
  DeleteFileW(archive_path.c_str());
  if (installed) {
    UpdateLog(L"update: success -- relaunching");
    DeleteFileW(g_log_path.c_str());
    RelaunchLauncher(install_folder);
    return 0;
  }
  UpdateLog(L"update: aborted -- launching previous build");
  RelaunchLauncher(install_folder);
  return 1;
}

}  // namespace launcher
