// The update helper end to end under Wine, with the fixture of helper_run.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helper_run.h"
#include "update_archive.h"
#include "update_install.h"

namespace {

namespace fs = std::filesystem;
using launcher::Sha256OfFile;
using launcher::testing::ZipFixtureEntry;
using namespace launcher_test;

// Two bits a byte, so that the archives stay small beside what they unpack to.
std::string Compressible(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(11);
  for (char& c : bytes) c = static_cast<char>('a' + (random() & 3));
  return bytes;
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
    EXPECT_EQ(LeftOver(install_), "");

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
    const std::string quoted_launcher = '"' + PathText(install_ / L"PlayTarnwell.exe") + '"';
    EXPECT_EQ(record[0], quoted_launcher);
    EXPECT_EQ(record[1], PathText(install_));
  }
}

// An archive with an entry name that is not safe to write is refused whole
// (such an entry was once passed over, and the update succeeded without it),
// and no such name is written anywhere, not even in the staging folder.
TEST_F(HelperRun, RefusesAnArchiveWithAnUnsafeEntryName) {
  const char* const unsafe[] = {
      "../escape1.txt",        "..\\escape2.txt",
      "sub/../../escape3.txt", "/escape4.txt",
      "\\escape5.txt",         "C:escape6.txt",
      "Z:/tmp/escape7.txt",    "prompts/a..b.png",
      "prompts/aux.png",       "CON",
      "native/x.bin:stream",
  };
  std::vector<ZipFixtureEntry> entries = Release("");
  for (const char* name : unsafe) entries.push_back({name, "unsafe"});
  const std::string digest = WriteArchive(entries);
  const std::map<fs::path, std::string> before = Snapshot(install_);
  ASSERT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);

  EXPECT_EQ(Differences(before, Snapshot(install_)), "");
  for (const fs::path& folder :
       {base_, temp_, install_, install_ / L"prompts", base_.parent_path()}) {
    for (int i = 1; i <= 7; ++i) {
      EXPECT_FALSE(fs::exists(folder / ("escape" + std::to_string(i) + ".txt"))) << folder << i;
    }
  }
  EXPECT_FALSE(fs::exists("/tmp/escape7.txt"));
  const std::string log = ReadFile(temp_ / L"tw1_update.log");
  EXPECT_NE(log.find("FAILED: the archive holds an entry name that is not safe to write: "
                     "../escape1.txt"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("stage: extracted"), std::string::npos) << log;
}

// An entry whose path is far longer than MAX_PATH (1,200 characters in names
// of 199) is installed through long paths, as the replacement of a file
// already there and as a new one; it was once passed over, and the update
// reported success without it.
TEST_F(HelperRun, InstallsEntriesWithPathsBeyondMaxPath) {
  std::string deep = "textures";
  for (char c = 'a'; c < 'g'; ++c) deep += "/" + std::string(199, c);
  const fs::path deep_folder = install_ / fs::u8path(deep);
  WriteFile(deep_folder / L"old.png", "old long");
  std::vector<ZipFixtureEntry> entries = Release("TWRecomp/");
  entries.push_back({"TWRecomp/" + deep + "/old.png", "new long"});
  entries.push_back({"TWRecomp/" + deep + "/added.png", "added long"});
  const std::string digest = WriteArchive(entries);
  ASSERT_GT((deep_folder / L"added.png").wstring().size(), 1200u);
  ASSERT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 0u)
      << ReadFile(temp_ / L"tw1_update.log");
  EXPECT_EQ(ReadFile(deep_folder / L"old.png"), "new long");
  EXPECT_EQ(ReadFile(deep_folder / L"added.png"), "added long");
  EXPECT_TRUE(LauncherIs("NEW-BUILD"));
  EXPECT_EQ(LeftOver(install_), "");
}

// An interrupted update that cannot be put back (its saved file cannot be
// moved over what is there now) stops the next one: its journal, its saved
// copy and the backup of the player's files all stay for the next start.
TEST_F(HelperRun, AnUnfinishedUpdateThatCannotBePutBackStopsTheNextOne) {
  fs::create_directories(install_ / L"README.txt");  // where the saved file must go back
  WriteFile(install_ / L"README.txt.tw1-old", "old readme");
  WriteFile(install_ / L"tw1_update.journal", "tw1 update journal 1\nreplace README.txt\nend\n");
  WriteFile(temp_ / L"tw1_update_backup" / L"userdata" / L"profile.dat", "backed up");
  const std::string digest = WriteArchive(Release(""));
  EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
  const std::string log = ReadFile(temp_ / L"tw1_update.log");
  EXPECT_NE(log.find("rollback FAILED: cannot put back " + PathText(install_ / L"README.txt")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("FAILED: an interrupted update could not be put back completely"),
            std::string::npos)
      << log;
  // Kept, marked as an update being undone.
  EXPECT_TRUE(fs::exists(install_ / L"tw1_update.rollback"));
  EXPECT_EQ(ReadFile(install_ / L"README.txt.tw1-old"), "old readme");
  EXPECT_EQ(ReadFile(temp_ / L"tw1_update_backup" / L"userdata" / L"profile.dat"), "backed up");
  EXPECT_EQ(Installed(L"tarnwell.exe"), "old game");
  EXPECT_TRUE(LauncherIs("OLD-BUILD"));
}

TEST_F(HelperRun, RetriesAProgramFileThatIsStillLocked) {
  const std::string digest = WriteArchive(Release(""));
  HANDLE locked = CreateFileW((install_ / L"tarnwell.exe").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  HANDLE helper = Start(0, std::wstring(digest.begin(), digest.end()));
  ASSERT_NE(helper, nullptr);
  // The helper writes its journal just before it installs the first file, tarnwell.exe; from
  // then on it retries replacing that file every 250 ms for 5 s.
  const fs::path journal = install_ / L"tw1_update.journal";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(journal); }, kHelperTimeoutMs))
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
  // From its start the helper holds the installation's lock: a start meanwhile touches nothing.
  EXPECT_EQ(launcher::RecoverUnfinishedUpdate(install_.wstring()),
            launcher::UpdateRecovery::kUnderWay);
  launcher.End();
  EXPECT_EQ(Finish(helper), 0u);
  EXPECT_EQ(Installed(L"tarnwell.exe"), "new game");
  EXPECT_EQ(launcher::RecoverUnfinishedUpdate(install_.wstring()), launcher::UpdateRecovery::kNone);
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
    EXPECT_EQ(Differences(before, Snapshot(install_)), "");
    const std::string log = ReadFile(temp_ / L"tw1_update.log");
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_NE(log.find("] rollback: "), std::string::npos) << log;
    EXPECT_EQ(log.find("rollback FAILED"), std::string::npos) << log;
    EXPECT_NE(log.find("update: aborted -- launching previous build"), std::string::npos) << log;
    EXPECT_EQ(LeftOver(install_), "");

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
  EXPECT_EQ(LeftOver(install_), "");
}

// When the optional folder cannot be put back either (its first file held
// open by another program as soon as it is new), the update is not
// finished, which would remove the old copies of what stayed new: it is
// undone whole, by the helper or at the next start, byte for byte.
TEST_F(HelperRun, AnOptionalFolderThatCannotBePutBackUndoesTheWholeUpdate) {
  WriteFile(install_ / L"native" / L"a.bin", "old first");
  WriteFile(install_ / L"native" / L"n.bin", "old native");
  std::vector<ZipFixtureEntry> entries = Release("");
  const auto native = std::find_if(entries.begin(), entries.end(),
                                   [](const ZipFixtureEntry& e) { return e.name == "native/n.bin"; });
  ASSERT_NE(native, entries.end());
  entries.insert(native, {"native/a.bin", "new first"});
  const std::string digest = WriteArchive(entries);
  const std::map<fs::path, std::string> before = Snapshot(install_);
  const HANDLE failing = HoldOpen(install_ / L"native" / L"n.bin");
  ASSERT_NE(failing, INVALID_HANDLE_VALUE);
  // Longer than the folder's undoing tries a file that is held.
  constexpr DWORD kHeldMs = (launcher::kLockedFileAttempts + 4) * 250;
  bool held = false;
  std::thread holder([&] {
    // Its old bytes kept aside and no new ones waiting: the new file is in place.
    const fs::path first = install_ / L"native" / L"a.bin";
    const auto replaced = [&] {
      return GetFileAttributesW((first.wstring() + L".tw1-old").c_str()) !=
                 INVALID_FILE_ATTRIBUTES &&
             GetFileAttributesW((first.wstring() + L".tw1-new").c_str()) ==
                 INVALID_FILE_ATTRIBUTES;
    };
    // The helper opens the file for moments of its own (a link, a move), when it cannot be held
    // to itself: it is tried again until it is.
    const ULONGLONG deadline = GetTickCount64() + kHelperTimeoutMs;
    HANDLE file = INVALID_HANDLE_VALUE;
    while (file == INVALID_HANDLE_VALUE && GetTickCount64() < deadline) {
      if (replaced()) file = HoldOpen(first);
      if (file == INVALID_HANDLE_VALUE) Sleep(1);
    }
    held = file != INVALID_HANDLE_VALUE;
    Sleep(kHeldMs);
    if (held) CloseHandle(file);
  });
  const DWORD code = Run(0, std::wstring(digest.begin(), digest.end()));
  holder.join();
  CloseHandle(failing);
  ASSERT_TRUE(held) << "the folder's first file was never seen new";
  EXPECT_EQ(code, 1u);
  if (fs::exists(install_ / L"tw1_update.rollback")) {
    EXPECT_EQ(Run(0, std::wstring(64, L'0')), 1u);
  }
  EXPECT_EQ(Differences(before, Snapshot(install_)), "") << ReadFile(temp_ / L"tw1_update.log");
  EXPECT_EQ(LeftOver(install_), "");
}

// An archive that unpacks to far more than its size is refused before
// anything is staged (a 1 MiB archive once wrote 1 GiB twice).
TEST_F(HelperRun, RefusesAnArchiveThatUnpacksFarBeyondItsSize) {
  std::vector<ZipFixtureEntry> entries = Release("");
  entries.push_back({"textures/zeros.png", std::string(64 << 20, '\0')});
  const std::string digest = WriteArchive(entries);
  const std::map<fs::path, std::string> before = Snapshot(install_);
  EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
  EXPECT_EQ(Differences(before, Snapshot(install_)), "");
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
  EXPECT_EQ(Differences(before, Snapshot(install_)), "");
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
  struct Case {
    const char* label;
    bool install_on_drive;  // else the temporary folder is there
    std::vector<ZipFixtureEntry> extra;
  };
  const Case cases[] = {
      {"the installation's drive: the new files come to 16 MiB",
       true,
       {{"textures/big.png", Compressible(14 << 20)}}},
      {"the temporary folder's drive: the archive unpacks to 10.5 MiB beside itself",
       false,
       {{"textures/big.png", Compressible(8 << 20)}}},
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
    }
    std::vector<ZipFixtureEntry> entries = Release("");
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    const std::string digest = WriteArchive(entries);
    const std::map<fs::path, std::string> before = Snapshot(install_);

    EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
    EXPECT_EQ(Differences(before, Snapshot(install_)), "");
    EXPECT_FALSE(fs::exists(temp_ / L"tw1_update_staging"));
    const std::string log = ReadFile(temp_ / L"tw1_update.log");
    EXPECT_NE(log.find("FAILED: not enough free space on " + PathText(drive)), std::string::npos)
        << log;
    EXPECT_EQ(log.find("stage: extracted"), std::string::npos) << log;
    EXPECT_EQ(log.find("] copy: "), std::string::npos) << log;
  }
  RemoveWhenFree(drive / L"install");
  RemoveWhenFree(drive / L"tmp");
}

// Also on the small drive: the room asked for on the installation's drive is
// what the update writes there, the new bytes of every file it installs in
// whole clusters and its journal, since the old files stay beside them until
// it is finished and nothing is copied that needs more. With one cluster less
// free the update is refused, and the player told the drive and both figures;
// with exactly that much free it installs.
TEST_F(HelperRun, OnASmallDriveTheRoomAskedForIsWhatTheUpdateWrites) {
  const char* drive_text = std::getenv("TW_TEST_SMALL_DRIVE");
  if (drive_text == nullptr) GTEST_SKIP() << "runs with a small drive of its own";
  const fs::path drive = drive_text;
  RemoveWhenFree(drive / L"install");
  install_ = drive / L"install";
  WriteOldInstallation();
  WriteFile(install_ / L"textures" / L"big.png", Compressible(3 << 20));
  std::vector<ZipFixtureEntry> entries = Release("");
  entries.push_back({"textures/big.png", Compressible((3 << 20) + 100)});
  const std::string digest = WriteArchive(entries);
  const std::set<std::string> not_installed = {"tarnwell.toml", "launcher.ini", "extra.txt",
                                               "prompts/"};
  constexpr uint64_t kCluster = 4096;  // tmpfs's page
  uint64_t needed = kCluster;          // the journal's
  for (const ZipFixtureEntry& entry : entries) {
    if (not_installed.count(entry.name) == 0) {
      needed += (entry.data.size() + kCluster - 1) / kCluster * kCluster;
    }
  }
  const fs::path filler = drive / L"filler.bin";
  WriteFile(filler, "");
  // Grows the filler with written bytes (a longer size alone takes no room)
  // or cuts it, until the drive has `bytes` free.
  const auto leave_free = [&](uint64_t bytes) {
    ULARGE_INTEGER free_now{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(drive.c_str(), &free_now, nullptr, nullptr));
    if (free_now.QuadPart >= bytes) {
      std::ofstream(filler, std::ios::binary | std::ios::app)
          << std::string(free_now.QuadPart - bytes, 'f');
    } else {
      ASSERT_GE(fs::file_size(filler), bytes - free_now.QuadPart);
      fs::resize_file(filler, fs::file_size(filler) - (bytes - free_now.QuadPart));
    }
  };
  leave_free(needed - kCluster);
  const std::map<fs::path, std::string> before = Snapshot(install_);

  EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 1u);
  EXPECT_EQ(Differences(before, Snapshot(install_)), "");
  const std::string drive_root = PathText(drive) + "\\";
  const std::string log = ReadFile(temp_ / L"tw1_update.log");
  EXPECT_NE(log.find("FAILED: not enough free space on " + drive_root + ": the update needs " +
                     std::to_string(needed) + " bytes there, " + std::to_string(needed - kCluster) +
                     " bytes are free"),
            std::string::npos)
      << log;
  WriteArchive(entries);  // the helper removed it
  const uint64_t mebibyte = 1 << 20;
  EXPECT_EQ(launcher::UpdateRefusalMessage(CheckedAsTheLauncherChecks()),
            L"The update was not installed: it needs " +
                std::to_wstring((needed + mebibyte - 1) / mebibyte) + L" MB of free space on " +
                fs::path(drive_root).wstring() + L", which has " +
                std::to_wstring((needed - kCluster) / mebibyte) +
                L" MB free. Free some space and try again.");

  // The previous launcher, started again, writes its record onto the drive.
  ASSERT_EQ(RelaunchRecord().size(), 4u);
  fs::remove(install_ / L"game-record.txt");
  leave_free(needed);
  EXPECT_EQ(Run(0, std::wstring(digest.begin(), digest.end())), 0u)
      << ReadFile(temp_ / L"tw1_update.log");
  EXPECT_TRUE(LauncherIs("NEW-BUILD"));
  EXPECT_TRUE(Installed(L"textures\\big.png") == entries.back().data);
  EXPECT_EQ(LeftOver(install_), "");
  fs::remove(filler);
  RemoveWhenFree(drive / L"install");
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
      {"a file where another entry's folder is", {{"TWRecomp/Textures/sub", "7 bytes"}}, true},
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
