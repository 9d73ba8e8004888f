// The update helper's Wine tests' fixture: the real PlayTarnwell.exe, copied
// into a private temporary folder and started with --apply-update against
// archives built in the test, installs into a throw-away installation folder.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "file_tree.h"
#include "sha256_file.h"
#include "update_archive.h"
#include "update_helper.h"
#include "wait_until.h"
#include "zip_writer.h"

namespace launcher_test {

namespace fs = std::filesystem;
using launcher::Sha256OfFile;
using launcher::testing::BuildZip;
using launcher::testing::ZipFixtureEntry;

inline constexpr DWORD kHelperTimeoutMs = 60000;
inline constexpr DWORD kNoSuchProcess = 0x7FFFFFF0;
// A helper that waits for a process waits this long when it does not end; a run that took less
// waited for none, however slow the machine.
inline constexpr auto kLauncherWait = std::chrono::milliseconds(launcher::kLauncherExitWaitMs);

inline fs::path TestDirectory() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

inline std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Removes the folder; Wine may hold a program's file for a moment after the
// process ended (the relaunched stand-in ends at once). With the launcher's
// own removal, since the C runtime's cannot reach paths beyond MAX_PATH.
inline void RemoveWhenFree(const fs::path& folder) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    launcher::RemoveTree(folder.wstring());
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    Sleep(100);
  }
}

// Every file and folder beneath `folder` with its bytes, but the record that
// the relaunched stand-in writes.
inline std::map<fs::path, std::string> Snapshot(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::path relative = fs::relative(entry.path(), folder);
    if (relative == L"game-record.txt") continue;
    files[relative] = entry.is_directory() ? "<folder>" : ReadFile(entry.path());
  }
  return files;
}

// The paths whose bytes differ between two snapshots, with their sizes
// ("absent" where one lacks the path); empty when they are equal.
inline std::string Differences(const std::map<fs::path, std::string>& expected,
                               const std::map<fs::path, std::string>& actual) {
  std::string text;
  const auto describe = [](const std::map<fs::path, std::string>& files, const fs::path& path) {
    const auto found = files.find(path);
    return found == files.end() ? std::string("absent")
                                : std::to_string(found->second.size()) + " bytes";
  };
  std::map<fs::path, bool> paths;
  for (const auto& [path, bytes] : expected) paths[path] = true;
  for (const auto& [path, bytes] : actual) paths[path] = true;
  for (const auto& [path, unused] : paths) {
    const auto a = expected.find(path);
    const auto b = actual.find(path);
    if (a != expected.end() && b != actual.end() && a->second == b->second) continue;
    text += path.string() + ": expected " + describe(expected, path) + ", found " +
            describe(actual, path) + "\n";
  }
  return text;
}

// The update's own files left in the installation once it ended: its
// journal, and new or old bytes beside an installed file.
inline std::string LeftOver(const fs::path& install) {
  std::vector<launcher::TreeEntry> entries;
  std::wstring error;
  if (!launcher::ListTree(install.wstring(), L"", entries, error))
    return "cannot list: " + PathText(error);
  std::string text;
  for (const launcher::TreeEntry& entry : entries) {
    const std::wstring name = fs::path(entry.relative).filename().wstring();
    const auto ends_with = [&](const std::wstring& suffix) {
      return name.size() >= suffix.size() &&
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (name.rfind(L"tw1_update.", 0) == 0 || ends_with(L".tw1-new") || ends_with(L".tw1-old")) {
      text += PathText(entry.relative) + "\n";
    }
  }
  return text;
}

// Opens a file without sharing it, as a program that still runs holds its own.
inline HANDLE HoldOpen(const fs::path& file) {
  return CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// The stand-in program, which records its start in game-record.txt beside
// itself, with a marker appended so that builds can be told apart.
inline std::string StandInLauncher(const char* marker) {
  return ReadFile(TestDirectory() / L"tw_stand_in_game.exe") + marker;
}

// A process that stays until it is ended: the stand-in program, started
// suspended.
class WaitingProcess {
 public:
  explicit WaitingProcess(const fs::path& working_folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    const std::wstring program = (TestDirectory() / L"tw_stand_in_game.exe").wstring();
    std::wstring command = L"\"" + program + L"\"";
    CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                   nullptr, working_folder.c_str(), &startup, &process_);
  }
  ~WaitingProcess() { End(); }
  WaitingProcess(const WaitingProcess&) = delete;
  WaitingProcess& operator=(const WaitingProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  DWORD id() const { return process_.dwProcessId; }
  void End() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 0);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
  }

 private:
  PROCESS_INFORMATION process_{};
};

// An installation folder and a private temporary folder for one helper run.
class HelperRun : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    static int serial = 0;
    base_ = fs::path(temp) / (L"tw-helper-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++serial));
    RemoveWhenFree(base_);
    temp_ = base_ / L"tmp";
    install_ = base_ / L"install";
    helper_ = temp_ / L"tw1_update_helper.exe";
    fs::create_directories(temp_);
    fs::create_directories(install_);
    fs::copy_file(TestDirectory().parent_path() / L"PlayTarnwell.exe", helper_);
    WriteOldInstallation();
  }

  void WriteOldInstallation() const {
    WriteFile(install_ / L"PlayTarnwell.exe", StandInLauncher("OLD-BUILD"));
    WriteFile(install_ / L"tarnwell.exe", "old game");
    WriteFile(install_ / L"tarnwell_usa.exe", "old usa game");
    WriteFile(install_ / L"tarnwell.toml", "mine = 1\r\n");
    WriteFile(install_ / L"launcher.ini", "launcher_language = uk\r\n");
    WriteFile(install_ / L"userdata" / L"profile.dat", "profile");
    WriteFile(install_ / L"userdata" / L"cache" / L"big.bin", "cache");
  }

  void TearDown() override { RemoveWhenFree(base_); }

  // A new pair of folders, for tests that run several cases.
  void Fresh() {
    TearDown();
    SetUp();
  }

  fs::path Helper() const { return helper_; }
  fs::path Archive() const { return temp_ / L"tw1_update.zip"; }

  // The release's files, under `prefix` ("" or a folder name with '/').
  static std::vector<ZipFixtureEntry> Release(const std::string& prefix) {
    return {
        {prefix + "PlayTarnwell.exe", StandInLauncher("NEW-BUILD")},
        {prefix + "tarnwell.exe", "new game"},
        {prefix + "README.txt", "new readme", false},
        {prefix + "shader_share_webhook.txt", "new address"},
        {prefix + "tarnwell.toml", "from the archive"},
        {prefix + "launcher.ini", "from the archive"},
        {prefix + "extra.txt", "not a program file"},
        {prefix + "prompts/", ""},
        {prefix + "prompts/a.png", "prompt"},
        {prefix + "textures/sub/b.png", "texture"},
        {prefix + "native/n.bin", "native"},
        {prefix + "userdata/cache/shaders/shareable/s.xsh", "shader"},
    };
  }

  std::string WriteArchive(const std::vector<ZipFixtureEntry>& entries) const {
    WriteFile(Archive(), BuildZip(entries));
    return *Sha256OfFile(Archive().wstring());
  }

  // Starts the helper with TMP and TEMP pointing at the private folder.
  HANDLE Start(uint32_t process_id, const std::wstring& digest_argument) const {
    return Start(std::to_wstring(process_id), digest_argument);
  }
  HANDLE Start(const std::wstring& process_id, const std::wstring& digest_argument) const {
    std::wstring command = L"\"" + Helper().wstring() + L"\" --apply-update \"" +
                           Archive().wstring() + L"\" \"" + install_.wstring() + L"\" " +
                           process_id;
    if (!digest_argument.empty()) command += L" " + digest_argument;
    wchar_t saved_tmp[MAX_PATH] = {};
    wchar_t saved_temp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", saved_tmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", saved_temp, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp_.c_str());
    SetEnvironmentVariableW(L"TEMP", temp_.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(Helper().c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, temp_.c_str(), &startup, &process);
    SetEnvironmentVariableW(L"TMP", saved_tmp);
    SetEnvironmentVariableW(L"TEMP", saved_temp);
    if (!started) return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
  }

  static DWORD Finish(HANDLE process) {
    if (process == nullptr) return 9999;
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, kHelperTimeoutMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process, &code);
    }
    CloseHandle(process);
    return code;
  }

  // The refusal of the archive by the checks the launcher makes before it
  // hands the archive over, as it makes them.
  launcher::UpdateRefusal CheckedAsTheLauncherChecks() const {
    launcher::UpdateArchive archive;
    std::wstring error;
    if (!launcher::OpenUpdateArchive(Archive().wstring(), archive, error)) {
      ADD_FAILURE() << "cannot open the archive: " << PathText(error);
      return {};
    }
    launcher::UpdatePlan plan;
    return launcher::CheckUpdateArchive(archive, temp_.wstring(), install_.wstring(), plan);
  }

  DWORD Run(uint32_t process_id, const std::wstring& digest_argument) const {
    return Finish(Start(process_id, digest_argument));
  }

  // The relaunched stand-in's record: command line and working folder.
  std::vector<std::string> RelaunchRecord() const {
    const fs::path record = install_ / L"game-record.txt";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::ifstream in(record, std::ios::binary);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= 3) return lines;
      Sleep(100);
    }
    return {};
  }

  std::string Installed(const wchar_t* name) const { return ReadFile(install_ / name); }
  bool LauncherIs(const char* marker) const {
    const std::string bytes = Installed(L"PlayTarnwell.exe");
    return bytes.size() > 9 && bytes.compare(bytes.size() - 9, 9, marker) == 0;
  }

  fs::path base_;
  fs::path temp_;
  fs::path install_;
  fs::path helper_;
};

}  // namespace launcher_test
