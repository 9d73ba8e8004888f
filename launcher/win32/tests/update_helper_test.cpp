// The update helper end to end under Wine: the real PlayTarnwell.exe, copied
// into a private temporary folder and started with --apply-update against
// archives built here, installs into a throw-away installation folder.
#include "update_helper.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sha256_file.h"
#include "wait_until.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using launcher::Sha256OfFile;
using launcher::testing::BuildZip;
using launcher::testing::ZipFixtureEntry;
using launcher_test::WaitUntil;

constexpr DWORD kHelperTimeoutMs = 60000;
constexpr DWORD kNoSuchProcess = 0x7FFFFFF0;
// A helper that waits for a process waits this long when it does not end; a run that took less
// waited for none, however slow the machine.
constexpr auto kLauncherWait = std::chrono::milliseconds(launcher::kLauncherExitWaitMs);

fs::path TestDirectory() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Removes the folder; Wine may hold a program's file for a moment after the
// process ended (the relaunched stand-in ends at once).
void RemoveWhenFree(const fs::path& folder) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code error;
    fs::remove_all(folder, error);
    if (!error && !fs::exists(folder)) return;
    Sleep(100);
  }
}

// Every file and folder beneath `folder` with its bytes, but the record that
// the relaunched stand-in writes.
std::map<fs::path, std::string> Snapshot(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::path relative = fs::relative(entry.path(), folder);
    if (relative == L"game-record.txt") continue;
    files[relative] = entry.is_directory() ? "<folder>" : ReadFile(entry.path());
  }
  return files;
}

// Opens a file without sharing it, as a program that still runs holds its own.
HANDLE HoldOpen(const fs::path& file) {
  return CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// The stand-in program, which records its start in game-record.txt beside
// itself, with a marker appended so that builds can be told apart.
std::string StandInLauncher(const char* marker) {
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
    fs::remove_all(base_);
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

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(Sha256OfFileTest, MatchesKnownDigests) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const fs::path file = fs::path(temp) / (L"tw-sha-" + std::to_wstring(GetCurrentProcessId()));
  WriteFile(file, "abc");
  EXPECT_EQ(Sha256OfFile(file.wstring()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  WriteFile(file, std::string(3 << 20, 'a'));  // several read rounds
  EXPECT_EQ(Sha256OfFile(file.wstring()),
            "6f850bc94ae6f7de14297c01616c36d712d22864497b28a63b81d776b035e656");
  fs::remove(file);
  EXPECT_FALSE(Sha256OfFile(file.wstring()).has_value());
}

TEST_F(HelperRun, InstallsTheReleaseWithOrWithoutATopFolder) {
  for (const std::string prefix : {"TWRecomp-v2.1/", ""}) {
    SCOPED_TRACE(prefix);
    Fresh();
    const std::string digest = WriteArchive(Release(prefix));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(kNoSuchProcess, std::wstring(digest.begin(), digest.end())), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLauncherWait)
        << "the helper waited for a process that does not exist";

    EXPECT_TRUE(LauncherIs("NEW-BUILD"));
    EXPECT_EQ(Installed(L"tarnwell.exe"), "new game");
    EXPECT_EQ(Installed(L"README.txt"), "new readme");
    EXPECT_EQ(Installed(L"shader_share_webhook.txt"), "new address");
    EXPECT_EQ(Installed(L"tarnwell_usa.exe"), "old usa game");
    EXPECT_EQ(Installed(L"tarnwell.toml"), "mine = 1\r\n");
    EXPECT_EQ(Installed(L"launcher.ini"), "launcher_language = uk\r\n");
    EXPECT_FALSE(fs::exists(install_ / L"extra.txt"));
    EXPECT_EQ(ReadFile(install_ / L"prompts" / L"a.png"), "prompt");
    EXPECT_EQ(ReadFile(install_ / L"textures" / L"sub" / L"b.png"), "texture");
    EXPECT_EQ(ReadFile(install_ / L"native" / L"n.bin"), "native");
    EXPECT_EQ(ReadFile(install_ / L"userdata/cache/shaders/shareable/s.xsh"), "shader");
    EXPECT_EQ(ReadFile(install_ / L"userdata" / L"profile.dat"), "profile");

    // Archive, staging and log are gone; the backup and the helper stay.
    EXPECT_FALSE(fs::exists(Archive()));
    EXPECT_FALSE(fs::exists(temp_ / L"tw1_update_staging"));
    EXPECT_FALSE(fs::exists(temp_ / L"tw1_update.log"));
    EXPECT_TRUE(fs::exists(Helper()));
    const fs::path backup = temp_ / L"tw1_update_backup";
    EXPECT_EQ(ReadFile(backup / L"userdata" / L"profile.dat"), "profile");
    EXPECT_FALSE(fs::exists(backup / L"userdata" / L"cache"));
    EXPECT_EQ(ReadFile(backup / L"tarnwell.toml"), "mine = 1\r\n");
    EXPECT_EQ(ReadFile(backup / L"launcher.ini"), "launcher_language = uk\r\n");

    const std::vector<std::string> record = RelaunchRecord();
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0], "\"" + PathText(install_ / L"PlayTarnwell.exe") + "\"");
    EXPECT_EQ(record[1], PathText(install_));
  }
}

TEST_F(HelperRun, NeverWritesUnsafeEntryNames) {
  std::vector<ZipFixtureEntry> entries = Release("");
  const char* const unsafe[] = {
      "../escape1.txt",        "..\\escape2.txt",
      "sub/../../escape3.txt", "/escape4.txt",
      "\\escape5.txt",         "C:escape6.txt",
      "Z:/tmp/escape7.txt",    "prompts/a..b.png",
      "prompts/aux.png",       "CON",
      "native/x.bin:stream",
  };
  for (const char* name : unsafe) entries.push_back({name, "unsafe"});
  const std::string digest = WriteArchive(entries);
  ASSERT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 0u);

  EXPECT_TRUE(LauncherIs("NEW-BUILD"));
  for (const fs::path& folder :
       {base_, temp_, install_, install_ / L"prompts", base_.parent_path()}) {
    for (int i = 1; i <= 7; ++i) {
      EXPECT_FALSE(fs::exists(folder / ("escape" + std::to_string(i) + ".txt"))) << folder << i;
    }
  }
  EXPECT_FALSE(fs::exists("/tmp/escape7.txt"));
  EXPECT_FALSE(fs::exists(install_ / L"prompts" / L"a..b.png"));
  EXPECT_EQ(ReadFile(install_ / L"native" / L"n.bin"), "native");
}

TEST_F(HelperRun, RetriesAProgramFileThatIsStillLocked) {
  const std::string digest = WriteArchive(Release(""));
  HANDLE locked = CreateFileW((install_ / L"tarnwell.exe").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  HANDLE helper = Start(0, std::wstring(digest.begin(), digest.end()));
  ASSERT_NE(helper, nullptr);
  // The helper makes the folder for the files it replaces just before it copies the first one,
  // tarnwell.exe; from then on it retries that copy every 250 ms for 5 s.
  const fs::path replaced = temp_ / L"tw1_update_backup" / L"replaced";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(replaced); }, kHelperTimeoutMs))
      << "the helper did not begin on the program files within " << kHelperTimeoutMs << " ms";
  Sleep(1000);  // several copies fail meanwhile
  EXPECT_EQ(Installed(L"README.txt"), "") << "the copy order put README.txt after tarnwell.exe";
  CloseHandle(locked);
  EXPECT_EQ(Finish(helper), 0u);
  EXPECT_EQ(Installed(L"tarnwell.exe"), "new game");
}

TEST_F(HelperRun, WaitsForTheLauncherToEnd) {
  const std::string digest = WriteArchive(Release(""));
  WaitingProcess launcher(temp_);
  ASSERT_TRUE(launcher.started());
  HANDLE helper = Start(launcher.id(), std::wstring(digest.begin(), digest.end()));
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(temp_ / L"tw1_update.log").find("wait: launcher exit") != std::string::npos;
      },
      kHelperTimeoutMs))
      << "the helper did not begin to wait for the launcher within " << kHelperTimeoutMs << " ms";
  Sleep(2000);  // past the pause after the wait, when a helper that did not wait copies
  EXPECT_EQ(Installed(L"tarnwell.exe"), "old game");
  launcher.End();
  EXPECT_EQ(Finish(helper), 0u);
  EXPECT_EQ(Installed(L"tarnwell.exe"), "new game");
}

TEST_F(HelperRun, RefusesAnArchiveWithoutTheRightDigest) {
  struct Case {
    const char* label;
    std::wstring argument;
    const char* reason;
  };
  const Case cases[] = {
      {"wrong digest", std::wstring(64, L'0'), "FAILED: archive digest mismatch"},
      {"no digest", L"", "FAILED: no valid SHA-256 digest"},
      {"not hexadecimal", std::wstring(64, L'x'), "FAILED: no valid SHA-256 digest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    WriteArchive(Release(""));
    EXPECT_EQ(Run(0, c.argument), 1u);
    EXPECT_TRUE(LauncherIs("OLD-BUILD"));
    EXPECT_EQ(Installed(L"tarnwell.exe"), "old game");
    EXPECT_FALSE(fs::exists(Archive()));
    const std::string log = ReadFile(temp_ / L"tw1_update.log");
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_NE(log.find("update: aborted -- launching previous build"), std::string::npos);
    EXPECT_EQ(RelaunchRecord().size(), 4u);
  }
}

// A copy that fails part-way through the installation puts back every file
// it replaced and removes every file and folder it made, whichever step
// failed; once the obstacle is gone the same update installs.
TEST_F(HelperRun, AFailedCopyPutsTheOldInstallationBackByteForByte) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> prepare;      // part of the old installation
    std::function<HANDLE(const fs::path&)> hold_open;  // during the run
    std::function<void(const fs::path&)> clear;        // before the second run
    std::string reason;
    bool relaunches = true;  // a launcher held open cannot be started either
  };
  const auto old_texture = [](const fs::path& install) {
    WriteFile(install / L"textures" / L"sub" / L"b.png", "old texture");
  };
  const auto nothing = [](const fs::path&) {};
  const auto no_handle = [](const fs::path&) { return INVALID_HANDLE_VALUE; };
  const Case cases[] = {
      {"a program file held open", old_texture,
       [](const fs::path& install) { return HoldOpen(install / L"README.txt"); }, nothing,
       "FAILED: copy failed: README.txt (32)"},
      {"a file where the release has a folder",
       [](const fs::path& install) { WriteFile(install / L"textures", "not a folder"); }, no_handle,
       [](const fs::path& install) { fs::remove(install / L"textures"); }, "FAILED: copy failed: "},
      {"a texture held open", old_texture,
       [](const fs::path& install) { return HoldOpen(install / L"textures/sub/b.png"); }, nothing,
       "FAILED: copy failed: "},
      {"the launcher held open", old_texture,
       [](const fs::path& install) { return HoldOpen(install / L"PlayTarnwell.exe"); }, nothing,
       "FAILED: copy failed: PlayTarnwell.exe (32)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    WriteFile(install_ / L"README.txt", "old readme");
    WriteFile(install_ / L"prompts" / L"a.png", "old prompt");
    WriteFile(install_ / L"prompts" / L"mine.png", "the player's prompt");
    WriteFile(install_ / L"native" / L"n.bin", "old native");
    c.prepare(install_);
    const std::map<fs::path, std::string> before = Snapshot(install_);
    const HANDLE held = c.hold_open(install_);

    const std::string digest = WriteArchive(Release("TWRecomp/"));
    EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (c.relaunches) {
      EXPECT_EQ(RelaunchRecord().size(), 4u) << "the previous launcher was not started";
    }
    EXPECT_EQ(Snapshot(install_), before);
    const std::string log = ReadFile(temp_ / L"tw1_update.log");
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_NE(log.find("] rollback: "), std::string::npos) << log;
    EXPECT_EQ(log.find("rollback FAILED"), std::string::npos) << log;
    EXPECT_NE(log.find("update: aborted -- launching previous build"), std::string::npos) << log;

    c.clear(install_);
    fs::remove(install_ / L"game-record.txt");
    const std::string again = WriteArchive(Release("TWRecomp/"));
    EXPECT_EQ(Run(0, std::wstring(again.begin(), again.end())), 0u);
    EXPECT_TRUE(LauncherIs("NEW-BUILD"));
    EXPECT_EQ(ReadFile(install_ / L"prompts" / L"a.png"), "prompt");
    EXPECT_EQ(ReadFile(install_ / L"prompts" / L"mine.png"), "the player's prompt");
    EXPECT_EQ(ReadFile(install_ / L"textures" / L"sub" / L"b.png"), "texture");
    EXPECT_FALSE(fs::exists(temp_ / L"tw1_update.log"));
  }
}

// A failed copy of an optional folder is undone for that folder alone, and
// the update goes on.
TEST_F(HelperRun, AFailedOptionalFolderKeepsItsOldFiles) {
  WriteFile(install_ / L"native" / L"n.bin", "old native");
  std::vector<ZipFixtureEntry> entries = Release("");
  entries.push_back({"native/a.bin", "new native file"});
  const std::string digest = WriteArchive(entries);
  const HANDLE held = HoldOpen(install_ / L"native" / L"n.bin");
  EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 0u);
  CloseHandle(held);
  EXPECT_TRUE(LauncherIs("NEW-BUILD"));
  EXPECT_EQ(ReadFile(install_ / L"native" / L"n.bin"), "old native");
  EXPECT_FALSE(fs::exists(install_ / L"native" / L"a.bin"));
  EXPECT_EQ(ReadFile(install_ / L"userdata/cache/shaders/shareable/s.xsh"), "shader");
  EXPECT_EQ(ReadFile(temp_ / L"tw1_update_backup" / L"replaced" / L"tarnwell.exe"), "old game");
}

// An archive that unpacks to far more than its size is refused before
// anything is staged (a 1 MiB archive once wrote 1 GiB twice).
TEST_F(HelperRun, RefusesAnArchiveThatUnpacksFarBeyondItsSize) {
  std::vector<ZipFixtureEntry> entries = Release("");
  entries.push_back({"textures/zeros.png", std::string(64 << 20, '\0')});
  const std::string digest = WriteArchive(entries);
  const std::map<fs::path, std::string> before = Snapshot(install_);
  EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
  EXPECT_EQ(Snapshot(install_), before);
  const std::string log = ReadFile(temp_ / L"tw1_update.log");
  EXPECT_NE(log.find("FAILED: the archive unpacks to "), std::string::npos) << log;
  EXPECT_NE(log.find(" bytes, more than 100 times its own "), std::string::npos) << log;
  EXPECT_EQ(log.find("stage: extracted"), std::string::npos) << log;
}

// Run by update_helper_file-size-limit_test under a limit on the size of the
// files its processes write, which stops a write part-way as a full drive
// does: the staging of a release file past the limit fails, and the
// installation stays as it was.
TEST_F(HelperRun, UnderAFileSizeLimitAStagingThatFailsChangesNothing) {
  const char* limit_text = std::getenv("TW_TEST_FILE_SIZE_LIMIT");
  if (limit_text == nullptr) GTEST_SKIP() << "runs under a file-size limit of its own";
  const std::size_t limit = std::stoull(limit_text);
  // Two bits a byte: it deflates to about a quarter, so the archive stays below the limit.
  std::string big(limit + (1 << 20), '\0');
  std::mt19937 random(7);
  for (char& c : big) c = static_cast<char>('a' + (random() & 3));
  std::vector<ZipFixtureEntry> entries = Release("TWRecomp/");
  entries.insert(entries.begin(), {"TWRecomp/tarnwell_usa.exe", big});
  const std::string digest = WriteArchive(entries);
  ASSERT_LT(fs::file_size(Archive()), limit);
  const std::map<fs::path, std::string> before = Snapshot(install_);

  EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
  EXPECT_EQ(Snapshot(install_), before);
  EXPECT_FALSE(fs::exists(temp_ / L"tw1_update_staging"));
  const std::string log = ReadFile(temp_ / L"tw1_update.log");
  EXPECT_NE(log.find("FAILED: extract failed: TWRecomp/tarnwell_usa.exe - cannot write the file"),
            std::string::npos)
      << log;
  EXPECT_EQ(RelaunchRecord().size(), 4u);
}

// Run by update_helper_small-drive_test, which mounts a small drive of 12 MiB
// for it: an update that does not fit is refused before it changes anything,
// whether the installation or the temporary folder is on that drive.
TEST_F(HelperRun, OnASmallDriveAnUpdateThatDoesNotFitIsRefused) {
  const char* drive_text = std::getenv("TW_TEST_SMALL_DRIVE");
  if (drive_text == nullptr) GTEST_SKIP() << "runs with a small drive of its own";
  const fs::path drive = drive_text;
  // Two bits a byte, so that the archives stay small beside what they unpack to.
  const auto compressible = [](std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 random(11);
    for (char& c : bytes) c = static_cast<char>('a' + (random() & 3));
    return bytes;
  };
  struct Case {
    const char* label;
    bool install_on_drive;  // else the temporary folder is there
    std::vector<ZipFixtureEntry> extra;
    bool staged;  // refused by the check after staging
  };
  const Case cases[] = {
      {"the installation's drive: the archive unpacks to 16 MiB",
       true,
       {{"textures/big.png", compressible(14 << 20)}},
       false},
      // The 6.5 MiB staged fit; the copies of the 6.5 MiB of files they replace do not.
      {"the temporary folder's drive: no room for the replaced files' copies",
       false,
       {{"tarnwell_usa.exe", compressible(4 << 20)}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    RemoveWhenFree(drive / L"install");
    RemoveWhenFree(drive / L"tmp");
    if (c.install_on_drive) {
      install_ = drive / L"install";
      WriteOldInstallation();
    } else {
      temp_ = drive / L"tmp";
      fs::create_directories(temp_);
      WriteFile(install_ / L"tarnwell_usa.exe", compressible(4 << 20));
    }
    std::vector<ZipFixtureEntry> entries = Release("");
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    const std::string digest = WriteArchive(entries);
    const std::map<fs::path, std::string> before = Snapshot(install_);

    EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
    EXPECT_EQ(Snapshot(install_), before);
    EXPECT_FALSE(fs::exists(temp_ / L"tw1_update_staging"));
    const std::string log = ReadFile(temp_ / L"tw1_update.log");
    EXPECT_NE(log.find("FAILED: not enough free space on " + PathText(drive)), std::string::npos)
        << log;
    EXPECT_EQ(log.find("stage: extracted") != std::string::npos, c.staged) << log;
    EXPECT_EQ(log.find("] copy: "), std::string::npos) << log;
  }
  RemoveWhenFree(drive / L"install");
  RemoveWhenFree(drive / L"tmp");
}

// Which of two entries that Windows writes to one file would be installed
// depends on their order (the second, 7-byte launcher once replaced a working
// one): such an archive is refused before anything is installed.
TEST_F(HelperRun, RefusesAnArchiveThatHoldsANameTwice) {
  struct Case {
    const char* label;
    std::vector<ZipFixtureEntry> extra;
    bool refused;
  };
  const Case cases[] = {
      {"the same name", {{"TWRecomp/PlayTarnwell.exe", "7 bytes"}}, true},
      {"another case and separator", {{"twrecomp\\PLAYTARNWELL.exe", "7 bytes"}}, true},
      {"a trailing dot", {{"TWRecomp/PlayTarnwell.exe.", "7 bytes"}}, true},
      {"trailing blanks and a dot folder", {{"TWRecomp/./PlayTarnwell.exe  ", "7 bytes"}}, true},
      {"a file where a folder entry is", {{"TWRecomp/Prompts", "7 bytes"}}, true},
      {"letters beyond ASCII in two cases",
       {{"TWRecomp/textures/\xC3\x89t\xC3\xA9.png", "upper"},
        {"TWRecomp/textures/\xC3\xA9t\xC3\xA9.png", "lower"}},
       true},
      {"a short name as Windows makes it",
       {{"TWRecomp/textures/LongFileName.png", "long"},
        {"TWRecomp/textures/LONGFI~1.PNG", "short"}},
       true},
      {"a folder by its short name",
       {{"TWRecomp/textures/LongFolderName/a.png", "long"},
        {"TWRecomp/textures/LONGFO~1/a.png", "short"}},
       true},
      {"a folder entry twice", {{"TWRecomp/prompts/", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    std::vector<ZipFixtureEntry> entries = Release("TWRecomp/");
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    const std::string digest = WriteArchive(entries);
    const DWORD code = Run(0, std::wstring(digest.begin(), digest.end()));
    if (!c.refused) {
      EXPECT_EQ(code, 0u);
      EXPECT_TRUE(LauncherIs("NEW-BUILD"));
      continue;
    }
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(LauncherIs("OLD-BUILD"));
    EXPECT_EQ(Installed(L"tarnwell.exe"), "old game");
    EXPECT_FALSE(fs::exists(install_ / L"README.txt"));
    EXPECT_FALSE(fs::exists(install_ / L"prompts"));
    const std::string log = ReadFile(temp_ / L"tw1_update.log");
    EXPECT_NE(log.find("FAILED: the archive holds one name twice: "), std::string::npos) << log;
    EXPECT_NE(log.find("update: aborted -- launching previous build"), std::string::npos);
    EXPECT_EQ(RelaunchRecord().size(), 4u) << "the previous launcher was not started";
  }
}

// The short name that this file system gives a file is refused as well (Wine
// makes "PLAY~K3X.EXE" of PlayTarnwell.exe), before anything is staged.
TEST_F(HelperRun, RefusesAnEntryThatNamesAnotherByItsShortName) {
  const fs::path probe = base_ / L"probe" / L"PlayTarnwell.exe";
  WriteFile(probe, "probe");
  wchar_t short_path[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameW(probe.c_str(), short_path, MAX_PATH), 0u);
  const std::wstring wide_name = fs::path(short_path).filename().wstring();
  if (wide_name == L"PlayTarnwell.exe") GTEST_SKIP() << "this file system has no short names";
  const std::string short_name(wide_name.begin(), wide_name.end());

  std::vector<ZipFixtureEntry> entries = Release("TWRecomp/");
  entries.push_back({"TWRecomp/" + short_name, "7 bytes"});
  const std::string digest = WriteArchive(entries);
  EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
  EXPECT_TRUE(LauncherIs("OLD-BUILD"));
  EXPECT_EQ(Installed(L"tarnwell.exe"), "old game");
  const std::string log = ReadFile(temp_ / L"tw1_update.log");
  EXPECT_NE(log.find("FAILED: the archive holds one name twice: TWRecomp/" + short_name +
                     " may be the short name of TWRecomp/PlayTarnwell.exe"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("stage: extracted"), std::string::npos) << log;
}

// An id beyond 32 bits, or one with more after its digits, names no process:
// the helper waits for none (it once waited for the process that the wrapped
// number, or the leading digits, named) and logs why.
TEST_F(HelperRun, WaitsForNoProcessWhenTheIdIsNotOne) {
  WaitingProcess other(TestDirectory());
  ASSERT_TRUE(other.started());
  for (const std::wstring& id :
       {std::to_wstring((uint64_t{1} << 32) + other.id()), std::to_wstring(other.id()) + L"abc"}) {
    Fresh();
    WriteArchive(Release(""));
    const auto started = std::chrono::steady_clock::now();
    const DWORD code = Finish(Start(id, std::wstring(64, L'0')));
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(code, 1u) << "the wrong digest keeps the log";
    EXPECT_LT(elapsed, kLauncherWait) << "the helper waited for the process the id's digits name";
    const std::string log = ReadFile(temp_ / L"tw1_update.log");
    EXPECT_NE(
        log.find("wait: the launcher's process id is not a decimal number of 32 bits; not waiting"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("wait: launcher exit"), std::string::npos) << log;
  }
  other.End();
}

}  // namespace
