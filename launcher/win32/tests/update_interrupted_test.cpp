// Updates that are cut off part-way, in the real helper: killed with SIGKILL
// at random points (run by update_helper_kill_test), and on a small drive
// that another writer fills while the files are copied (run by
// update_helper_filling-drive_test). Whatever the point, every installed file
// ends with its old bytes or its new ones, and the next start puts the whole
// installation back or finishes the update, byte for byte.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helper_run.h"

namespace {

namespace fs = std::filesystem;
using launcher::testing::ZipFixtureEntry;
using namespace launcher_test;

using Files = std::map<fs::path, std::string>;

constexpr int kKillRuns = 10;
constexpr int kFillRuns = 20;
// How long the killer may take to answer a request; it looks every half millisecond.
constexpr DWORD kKillAnswerMs = 10000;
// The pause before the helper begins (the settle after waiting for the launcher),
// and a margin: kills before the journal fall in the first part of the run.
constexpr int kHelperStartMs = 1500;
constexpr uint64_t kPage = 4096;

// Bytes that do not deflate, different for each seed.
std::string Noise(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// An installation of many files and a release that replaces most of them
// and adds more, so that installing takes long enough to be cut off.
struct LargeUpdate {
  Files installed;  // relative path -> bytes
  std::vector<ZipFixtureEntry> release;
};

LargeUpdate MakeLargeUpdate(int textures) {
  LargeUpdate update;
  update.installed = {
      {L"PlayTarnwell.exe", StandInLauncher("OLD-BUILD")},
      {L"tarnwell.exe", Noise(256 << 10, 1)},
      {L"README.txt", "old readme"},
  };
  const std::string root = "TWRecomp/";
  update.release = {
      {root + "tarnwell.exe", Noise(300 << 10, 2)},
      {root + "README.txt", "new readme"},
      {root + "native/n.bin", Noise(20 << 10, 3)},
      {root + "PlayTarnwell.exe", StandInLauncher("NEW-BUILD")},
  };
  for (int i = 0; i < 10; ++i) {
    const std::string name = "prompts/p" + std::to_string(i) + ".png";
    update.installed[fs::u8path(name)] = Noise(2 << 10, 100 + i);
    update.release.push_back({root + name, Noise(3 << 10, 200 + i)});
  }
  for (int i = 0; i < textures; ++i) {
    const std::string name = "textures/t" + std::to_string(i) + ".png";
    update.installed[fs::u8path(name)] = Noise(8 << 10, 1000 + i);
    update.release.push_back({root + name, Noise((8 << 10) + (i % 3) * 1000, 5000 + i)});
    if (i % 4 == 0) {
      update.release.push_back(
          {root + "textures/added/a" + std::to_string(i) + ".png", Noise(4 << 10, 9000 + i)});
    }
  }
  return update;
}

// A Windows path for a folder of the Unix file system.
fs::path WindowsPathOf(const std::string& unix_path) {
  std::wstring path = L"Z:" + std::wstring(unix_path.begin(), unix_path.end());
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// Whether `condition` comes true within `timeout_ms`, asked every millisecond:
// the tests below choose moments within a run of a few hundred milliseconds.
bool WaitClosely(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!condition()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(1);
  }
  return true;
}

bool IsUpdateOwnFile(const fs::path& path) {
  const std::wstring name = path.filename().wstring();
  const auto ends_with = [&](const std::wstring& suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return name.rfind(L"tw1_update.", 0) == 0 || ends_with(L".tw1-new") || ends_with(L".tw1-old");
}

// The paths of the installation that hold neither their old bytes nor their
// new ones (cut part-way, or missing where both versions have them), leaving
// out the update's own files beside them; empty when there are none.
std::string NeitherOldNorNew(const Files& old_files, const Files& new_files, const Files& now) {
  std::map<fs::path, bool> paths;
  for (const Files* files : {&old_files, &new_files, &now}) {
    for (const auto& [path, bytes] : *files) paths[path] = true;
  }
  const auto value = [](const Files& files, const fs::path& path) {
    const auto found = files.find(path);
    return found == files.end() ? std::optional<std::string>() : found->second;
  };
  std::string text;
  for (const auto& [path, unused] : paths) {
    if (IsUpdateOwnFile(path)) continue;
    const std::optional<std::string> current = value(now, path);
    if (current == value(old_files, path) || current == value(new_files, path)) continue;
    text += path.string() + ": " +
            (current ? std::to_string(current->size()) + " bytes" : "absent") + "\n";
  }
  return text;
}

// Ends the processes still running from a program beneath `folder`: under
// Wine a launcher that a helper was starting when it was killed can wait
// for ever for its start to complete.
void EndProcessesFrom(const fs::path& folder) {
  const std::wstring prefix = folder.wstring() + L"\\";
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                    entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH * 4] = {};
    DWORD size = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(process, 0, image, &size) &&
        _wcsnicmp(image, prefix.c_str(), prefix.size()) == 0) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, kHelperTimeoutMs);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

class InterruptedUpdate : public HelperRun {
 protected:
  void TearDown() override {
    EndProcessesFrom(base_);
    HelperRun::TearDown();
  }

  // Writes the installation and the archive; the archive's digest.
  std::wstring Prepare(const LargeUpdate& update) {
    for (const auto& [relative, bytes] : update.installed) WriteFile(install_ / relative, bytes);
    const std::string digest = WriteArchive(update.release);
    return std::wstring(digest.begin(), digest.end());
  }

  bool HasJournal() const { return fs::exists(install_ / L"tw1_update.journal"); }
  std::string Log() const { return ReadFile(temp_ / L"tw1_update.log"); }

  // Runs the update to its end once; the installation it leaves, and in
  // `install_ms` how long it took from its journal to its end.
  Files Completed(const LargeUpdate& update, int& install_ms) {
    const Files before = Snapshot(install_);
    HANDLE helper = Start(0, Prepare(update));
    EXPECT_TRUE(WaitClosely([&] { return HasJournal(); }, kHelperTimeoutMs))
        << "the helper wrote no journal within " << kHelperTimeoutMs << " ms";
    const ULONGLONG began = GetTickCount64();
    EXPECT_EQ(Finish(helper), 0u) << Log();
    install_ms = static_cast<int>(GetTickCount64() - began);
    const Files after = Snapshot(install_);
    EXPECT_NE(Differences(before, after), "");
    EXPECT_EQ(LeftOver(install_), "");
    return after;
  }

  // Checks that the installation is the old one or the new one, byte for
  // byte, with nothing of the update left; true for the new one.
  bool OldOrNew(const Files& old_files, const Files& new_files) {
    const Files now = Snapshot(install_);
    const std::string from_old = Differences(old_files, now);
    const std::string from_new = Differences(new_files, now);
    EXPECT_TRUE(from_old.empty() || from_new.empty())
        << "neither the old installation nor the new one.\nBeside the old:\n"
        << from_old << "Beside the new:\n"
        << from_new << Log();
    EXPECT_EQ(LeftOver(install_), "") << Log();
    return from_old.empty() ? false : from_new.empty();
  }
};

// What the killer killed for one request: the processes whose command line
// holds `token`.
int KillHolders(const fs::path& requests, const std::string& token) {
  const fs::path aside = requests / L"request.tmp";
  WriteFile(aside, token);
  fs::rename(aside, requests / L"request");
  const fs::path answer = requests / L"answer";
  if (!WaitClosely([&] { return fs::exists(answer); }, kKillAnswerMs)) {
    ADD_FAILURE() << "the killer did not answer within " << kKillAnswerMs << " ms";
    return 0;
  }
  const std::string text = ReadFile(answer);
  fs::remove(answer);
  return text.rfind("killed ", 0) == 0 ? std::stoi(text.substr(7)) : 0;
}

TEST_F(InterruptedUpdate, KilledAtRandomPointsTheNextStartPutsItBackOrFinishesIt) {
  const char* kill_folder = std::getenv("TW_TEST_KILL_DIR");
  if (kill_folder == nullptr) {
    GTEST_SKIP() << "runs under tw_kill_on_request (update_helper_kill_test), which sends the "
                    "helper SIGKILL when asked";
  }
  const fs::path requests = WindowsPathOf(kill_folder);
  const LargeUpdate update = MakeLargeUpdate(150);
  int install_ms = 0;
  const Files new_files = Completed(update, install_ms);
  const std::wstring wrong_digest(64, L'0');
  const uint32_t seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", installing takes " + std::to_string(install_ms) +
               " ms");
  std::mt19937 random(seed);
  std::map<std::string, int> outcomes;

  for (int run = 0; run < kKillRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Fresh();
    const std::wstring digest = Prepare(update);
    const Files old_files = Snapshot(install_);
    // The helper's archive path is its own: no other process's command line holds it.
    const std::string token = PathText(Archive());
    HANDLE helper = Start(0, digest);
    ASSERT_NE(helper, nullptr);
    // A quarter of the kills fall anywhere in the run, staging too; the rest while it installs.
    if (run % 4 == 0) {
      Sleep(std::uniform_int_distribution<int>(0, kHelperStartMs + install_ms)(random));
    } else {
      WaitClosely([&] { return HasJournal() || WaitForSingleObject(helper, 0) == WAIT_OBJECT_0; },
                  kHelperTimeoutMs);
      Sleep(std::uniform_int_distribution<int>(0, install_ms)(random));
    }
    const bool killed = KillHolders(requests, token) > 0;
    Finish(helper);
    // At the moment it died, before anything put it right.
    EXPECT_EQ(NeitherOldNorNew(old_files, new_files, Snapshot(install_)), "");
    const bool journal_left = HasJournal() || fs::exists(install_ / L"tw1_update.finishing");

    // The next start of the helper puts it back or finishes it first; the wrong digest then
    // stops it. Every third time that start is killed too, while it recovers. Each start
    // begins the log anew, and the kill can come after that start has recovered, refused the
    // digest and removed the archive: what it said of the recovery is kept before the last start.
    std::string log;
    HANDLE again = Start(0, wrong_digest);
    if (run % 3 == 2 && journal_left) {
      WaitClosely([&] { return Log().find("recovery: found") != std::string::npos; },
                  kHelperTimeoutMs);
      Sleep(std::uniform_int_distribution<int>(0, 20)(random));
      KillHolders(requests, token);
      Finish(again);
      log = Log();
      again = Start(0, wrong_digest);
    }
    const DWORD last_exit = Finish(again);
    log += Log();
    EXPECT_EQ(last_exit, 1u) << log;
    const bool is_new = OldOrNew(old_files, new_files);
    if (journal_left) {
      const char* told = is_new ? "it is now finished" : "the interrupted update was rolled back";
      EXPECT_NE(log.find(told), std::string::npos) << log;
    }
    ++outcomes[!killed         ? "ended before the kill"
               : !journal_left ? (is_new ? "killed while finishing, nothing left to do"
                                         : "killed before installing")
               : is_new        ? "finished at the next start"
                               : "rolled back at the next start"];
  }
  std::cout << "installing takes " << install_ms << " ms; of " << kKillRuns << " kills:\n";
  for (const auto& [outcome, count] : outcomes) std::cout << outcome << ": " << count << "\n";
}

// A writer that takes every block of the drive that comes free, from when it
// is started until it is stopped.
class DriveFiller {
 public:
  DriveFiller(const fs::path& file, DWORD delay_ms) : file_(file) {
    thread_ = std::thread([this, delay_ms] { Fill(delay_ms); });
  }
  ~DriveFiller() { Stop(); }
  DriveFiller(const DriveFiller&) = delete;
  DriveFiller& operator=(const DriveFiller&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    DeleteFileW(file_.c_str());
  }
  bool Filled() const { return filled_; }

 private:
  void Fill(DWORD delay_ms) {
    Sleep(delay_ms);
    const HANDLE file = CreateFileW(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string chunk(64 << 10, 'f');
    DWORD size = static_cast<DWORD>(chunk.size());
    while (!stop_) {
      DWORD written = 0;
      if (WriteFile(file, chunk.data(), size, &written, nullptr) && written == size) continue;
      // Full: from now on a page at a time, at once whenever one comes free.
      filled_ = true;
      size = kPage;
      SwitchToThread();
    }
    CloseHandle(file);
  }

  fs::path file_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> filled_{false};
  std::thread thread_;
};

TEST_F(InterruptedUpdate, OnAFillingDriveEveryFileKeepsItsOldOrItsNewBytes) {
  const char* drive_text = std::getenv("TW_TEST_SMALL_DRIVE");
  if (drive_text == nullptr) GTEST_SKIP() << "runs with a small drive of its own";
  const fs::path drive = drive_text;
  const LargeUpdate update = MakeLargeUpdate(120);
  const auto on_the_drive = [&] {
    RemoveWhenFree(drive / L"install");
    install_ = drive / L"install";
    fs::create_directories(install_);
    WriteOldInstallation();
  };
  on_the_drive();
  int install_ms = 0;
  const Files new_files = Completed(update, install_ms);
  const uint32_t seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", installing takes " + std::to_string(install_ms) +
               " ms");
  std::mt19937 random(seed);
  int cut_off = 0;

  for (int run = 0; run < kFillRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Fresh();
    on_the_drive();
    const std::wstring digest = Prepare(update);
    const Files old_files = Snapshot(install_);
    HANDLE helper = Start(0, digest);
    ASSERT_NE(helper, nullptr);
    // From the journal on, the helper has made its checks: the drive fills while it installs.
    ASSERT_TRUE(WaitClosely([&] { return HasJournal(); }, kHelperTimeoutMs)) << Log();
    DriveFiller filler(drive / L"filler.bin",
                       std::uniform_int_distribution<DWORD>(0, install_ms)(random));
    const DWORD code = Finish(helper);
    filler.Stop();
    const std::string log = Log();
    const bool is_new = OldOrNew(old_files, new_files);
    EXPECT_EQ(is_new, code == 0) << log;
    EXPECT_EQ(log.find("rollback FAILED"), std::string::npos) << log;
    if (code == 1) {
      EXPECT_NE(log.find("FAILED: copy failed: "), std::string::npos) << log;
      ++cut_off;
    }
  }
  std::cout << "installing takes " << install_ms << " ms; cut off by the full drive: " << cut_off
            << " of " << kFillRuns << " runs\n";
  EXPECT_GT(cut_off, 0) << "the drive never filled while the helper installed";
  RemoveWhenFree(drive / L"install");
}

}  // namespace
