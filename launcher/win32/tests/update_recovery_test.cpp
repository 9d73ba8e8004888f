// The launcher's start after an update was cut off: the real PlayTarnwell.exe
// puts the installation back or finishes the update before anything else
// touches it, and tells the player which, in the interface language.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/update_journal.h"
#include "launcher_process.h"
#include "update_install.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using launcher::JournalStep;
using launcher::JournalStepKind;
using launcher_test::kExitTimeoutMs;
using launcher_test::kStartTimeoutMs;
using launcher_test::LauncherFolder;
using launcher_test::LauncherProcess;

constexpr int kNoticeTextId = 900;
constexpr const wchar_t* kRolledBack =
    L"The last update was interrupted before it was finished. The previous version was put back "
    L"as it was.";
// A rollback waits about five seconds for a file that is held open.
constexpr DWORD kNoticeTimeoutMs = kStartTimeoutMs + 10000;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class UpdateRecoveryAtStart : public testing::Test {
 protected:
  void SetUp() override {
    temp_ = folder_.path() / L"temp";
    staging_ = folder_.path() / L"staging";
    fs::create_directories(temp_);
    real_launcher_ = folder_.ReadFile(L"PlayTarnwell.exe");
    // The previous launcher: the same program with bytes of its own at its end.
    folder_.WriteFile(L"PlayTarnwell.exe", real_launcher_ + "OLD");
    folder_.WriteFile(L"tarnwell.exe", "old game");
    WriteBytes(folder_.path() / L"textures" / L"a.png", "old a");
    WriteBytes(staging_ / L"tarnwell.exe", "new game");
    WriteBytes(staging_ / L"a.png", "new a");
    WriteBytes(staging_ / L"b.png", "new b");
    WriteBytes(staging_ / L"PlayTarnwell.exe", real_launcher_);
    GetEnvironmentVariableW(L"TMP", saved_tmp_, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", saved_temp_, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp_.c_str());
    SetEnvironmentVariableW(L"TEMP", temp_.c_str());
  }
  void TearDown() override {
    process_.reset();
    SetEnvironmentVariableW(L"TMP", saved_tmp_);
    SetEnvironmentVariableW(L"TEMP", saved_temp_);
  }

  // Takes the update's first `taken` steps and stops, as a helper killed
  // there leaves the folder: its journal written, the new files in place so
  // far, the old ones kept beside them.
  static std::vector<JournalStep> Steps() {
    return {
        {JournalStepKind::kReplace, "tarnwell.exe"},
        {JournalStepKind::kFolder, "textures/new"},
        {JournalStepKind::kCreate, "textures/new/b.png"},
        {JournalStepKind::kReplace, "textures/a.png"},
        {JournalStepKind::kReplace, "PlayTarnwell.exe"},
    };
  }

  void Interrupt(std::size_t taken) {
    const std::vector<JournalStep> steps = Steps();
    const std::vector<std::wstring> sources = {
        (staging_ / L"tarnwell.exe").wstring(), L"", (staging_ / L"b.png").wstring(),
        (staging_ / L"a.png").wstring(), (staging_ / L"PlayTarnwell.exe").wstring()};
    const std::wstring install = folder_.path().wstring();
    std::wstring error;
    ASSERT_TRUE(launcher::BeginInstall(install, steps, error)) << launcher_test::ToUtf8(error);
    for (std::size_t i = 0; i < taken; ++i) {
      ASSERT_TRUE(launcher::RunInstallStep(install, steps[i], sources[i], 1, L"step", error))
          << launcher_test::ToUtf8(error);
    }
    // The helper's log of the cut-off run.
    WriteBytes(temp_ / L"tw1_update.log", "[2024-01-01 00:00:00] copy: tarnwell.exe\r\n");
  }

  // The notice's text once the started launcher shows it, answered with No.
  std::wstring Notice(const wchar_t* caption) {
    process_ = std::make_unique<LauncherProcess>(folder_);
    if (!process_->started()) return L"<the launcher did not start>";
    HWND notice = process_->WaitForTopLevel(L"#32770", caption, kNoticeTimeoutMs);
    if (notice == nullptr) {
      return L"<no notice; exit code " + std::to_wstring(process_->WaitForExit(0)) + L">";
    }
    wchar_t text[4096] = {};
    GetDlgItemTextW(notice, kNoticeTextId, text, 4096);
    PostMessageW(notice, WM_COMMAND, IDNO, 0);
    return text;
  }

  void Close() {
    HWND window = process_->WaitForWindow(kStartTimeoutMs);
    ASSERT_NE(window, nullptr) << "no start window after the notice";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
  }

  std::wstring Question() const {
    return L"\r\n\r\nThe auto-updater logged an error on the last attempt. Open the diagnostic "
           L"log? (No = delete log and continue.)\r\n\r\n" +
           (temp_ / L"tw1_update.log").wstring();
  }

  bool IsOld() const {
    return folder_.ReadFile(L"PlayTarnwell.exe") == real_launcher_ + "OLD" &&
           folder_.ReadFile(L"tarnwell.exe") == "old game" &&
           ReadBytes(folder_.path() / L"textures" / L"a.png") == "old a" &&
           !fs::exists(folder_.path() / L"textures" / L"new");
  }

  bool IsNew() const {
    return folder_.ReadFile(L"PlayTarnwell.exe") == real_launcher_ &&
           folder_.ReadFile(L"tarnwell.exe") == "new game" &&
           ReadBytes(folder_.path() / L"textures" / L"a.png") == "new a" &&
           ReadBytes(folder_.path() / L"textures" / L"new" / L"b.png") == "new b";
  }

  // An update with every step taken whose undoing cannot put back its new
  // launcher, held by another program (and, with `hold_journal`, whose journal
  // cannot be renamed either): `undo` runs while they are held, then the next
  // start's recovery leaves the whole old installation or the whole new one.
  void ExpectUndoingNeverMixes(const std::function<void()>& undo, bool hold_journal) {
    Interrupt(Steps().size());
    const auto hold = [](const fs::path& path, DWORD share) {
      return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE program = hold(folder_.path() / L"PlayTarnwell.exe", 0);
    ASSERT_NE(program, INVALID_HANDLE_VALUE);
    // Read as recovery reads it, but not renamed.
    const HANDLE journal = hold_journal ? hold(folder_.path() / L"tw1_update.journal",
                                              FILE_SHARE_READ)
                                        : INVALID_HANDLE_VALUE;
    ASSERT_EQ(journal != INVALID_HANDLE_VALUE, hold_journal);
    undo();
    CloseHandle(program);
    if (hold_journal) CloseHandle(journal);
    const launcher::UpdateRecovery recovery =
        launcher::RecoverUnfinishedUpdate(folder_.path().wstring());
    ASSERT_TRUE(recovery == launcher::UpdateRecovery::kRolledBack ||
                recovery == launcher::UpdateRecovery::kFinished);
    EXPECT_TRUE(recovery == launcher::UpdateRecovery::kRolledBack ? IsOld() : IsNew())
        << (recovery == launcher::UpdateRecovery::kRolledBack ? "rolled back" : "finished")
        << ", yet tarnwell.exe holds \"" << folder_.ReadFile(L"tarnwell.exe") << "\"";
    EXPECT_TRUE(Clean());
  }

  // None of the update's own files is left in the installation.
  bool Clean() const {
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
      if (entry.path().parent_path() == temp_) continue;
      const std::wstring name = entry.path().filename().wstring();
      if (name.rfind(L"tw1_update.", 0) == 0 || name.find(L".tw1-") != std::wstring::npos) {
        return false;
      }
    }
    return true;
  }

  LauncherFolder folder_;
  fs::path temp_;
  fs::path staging_;
  std::string real_launcher_;
  std::unique_ptr<LauncherProcess> process_;
  wchar_t saved_tmp_[MAX_PATH] = {};
  wchar_t saved_temp_[MAX_PATH] = {};
};

TEST_F(UpdateRecoveryAtStart, AnUpdateCutOffBeforeItsLastStepIsPutBack) {
  Interrupt(4);
  EXPECT_EQ(Notice(L"Previous update did not finish"), kRolledBack + Question());
  Close();
  EXPECT_TRUE(IsOld());
  EXPECT_TRUE(Clean());
  EXPECT_FALSE(fs::exists(temp_ / L"tw1_update.log")) << "No deletes the log";
}

TEST_F(UpdateRecoveryAtStart, AnUpdateWithItsNewLauncherInPlaceIsFinishedInUkrainian) {
  folder_.WriteFile(L"launcher.ini",
                    std::string(launcher_test::kFirstRunSettled) + "launcher_language = uk\r\n");
  Interrupt(5);
  EXPECT_EQ(Notice(L"Попереднє оновлення не завершилося"),
            L"Останнє оновлення було перервано, коли всі його нові файли вже були на місці. Тепер "
            L"його завершено.\r\n\r\nАвтооновлювач записав помилку під час останньої спроби. "
            L"Відкрити діагностичний журнал? (Ні = видалити журнал і продовжити.)\r\n\r\n" +
                (temp_ / L"tw1_update.log").wstring());
  Close();
  EXPECT_EQ(folder_.ReadFile(L"PlayTarnwell.exe"), real_launcher_);
  EXPECT_EQ(folder_.ReadFile(L"tarnwell.exe"), "new game");
  EXPECT_EQ(ReadBytes(folder_.path() / L"textures" / L"a.png"), "new a");
  EXPECT_EQ(ReadBytes(folder_.path() / L"textures" / L"new" / L"b.png"), "new b");
  EXPECT_TRUE(Clean());
}

// A file that cannot be put back (held open by another program) keeps the
// journal and the saved copy, and the log names it; the next start, with the
// file free again, puts everything back.
TEST_F(UpdateRecoveryAtStart, WhatCannotBePutBackIsToldAndTriedAgainAtTheNextStart) {
  Interrupt(4);
  const fs::path game = folder_.path() / L"tarnwell.exe";
  HANDLE held = CreateFileW(game.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::wstring text;
  {
    process_ = std::make_unique<LauncherProcess>(folder_);
    HWND notice =
        process_->WaitForTopLevel(L"#32770", L"Previous update did not finish", kNoticeTimeoutMs);
    ASSERT_NE(notice, nullptr);
    wchar_t shown[4096] = {};
    GetDlgItemTextW(notice, kNoticeTextId, shown, 4096);
    text = shown;
    const std::string log = ReadBytes(temp_ / L"tw1_update.log");
    EXPECT_NE(log.find("rollback FAILED: cannot put back " + launcher_test::ToUtf8(game.wstring())),
              std::string::npos)
        << log;
    PostMessageW(notice, WM_COMMAND, IDNO, 0);
  }
  CloseHandle(held);
  EXPECT_EQ(text,
            L"The last update was interrupted, and some of its files could not be put back yet. "
            L"The update log names them; the launcher tries again at its next start." +
                Question());
  Close();
  EXPECT_EQ(folder_.ReadFile(L"tarnwell.exe"), "new game");
  EXPECT_TRUE(fs::exists(folder_.path() / L"tw1_update.rollback"));
  EXPECT_TRUE(fs::exists(folder_.path() / L"tarnwell.exe.tw1-old"));

  EXPECT_EQ(Notice(L"Previous update did not finish"), kRolledBack + Question());
  Close();
  EXPECT_TRUE(IsOld());
  EXPECT_TRUE(Clean());
}

// The helper's own undoing after a failure (its finishing mark refused) and a
// start's undoing (the same) can each stop at the new launcher with the rest
// put back: a later start must not take that launcher for a finished update.
TEST_F(UpdateRecoveryAtStart, AnUpdateWhoseUndoingStoppedAtItsLauncherIsNeverFinished) {
  ExpectUndoingNeverMixes(
      [&] { EXPECT_FALSE(launcher::RollBackUpdate(folder_.path().wstring(), Steps())); }, false);
}

TEST_F(UpdateRecoveryAtStart, AStartThatCanNeitherFinishNorUndoLeavesTheUpdateWhole) {
  ExpectUndoingNeverMixes(
      [&] {
        EXPECT_EQ(launcher::RecoverUnfinishedUpdate(folder_.path().wstring()),
                  launcher::UpdateRecovery::kIncomplete);
      },
      true);
}

// A launcher that the player starts while the helper installs (which holds
// the installation's lock) leaves the update to it: it says so and ends,
// touching nothing; once the helper is gone, the next start recovers.
TEST_F(UpdateRecoveryAtStart, AStartWhileTheHelperInstallsLeavesTheUpdateAlone) {
  Interrupt(4);
  const std::wstring install = folder_.path().wstring();
  std::atomic<bool> taken{false};
  std::atomic<bool> done{false};
  std::thread helper([&] {
    const launcher::UpdateLock lock(install, 0);
    taken = lock.held();
    while (!done) Sleep(10);
  });
  ASSERT_TRUE(launcher_test::WaitUntil([&] { return taken.load(); }, kStartTimeoutMs));
  EXPECT_EQ(launcher::RecoverUnfinishedUpdate(install), launcher::UpdateRecovery::kUnderWay);
  // However the folder's path is written.
  EXPECT_EQ(launcher::RecoverUnfinishedUpdate(L"\\\\?\\" + install + L"\\"),
            launcher::UpdateRecovery::kUnderWay);

  // Every file but the temporary folder and launcher.ini, which the language is saved to first.
  const auto files = [&] {
    std::map<fs::path, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
      const fs::path relative = fs::relative(entry.path(), folder_.path());
      if (*relative.begin() == L"temp" || relative == L"launcher.ini") continue;
      found[relative] = entry.is_directory() ? "<folder>" : ReadBytes(entry.path());
    }
    return found;
  };
  const std::map<fs::path, std::string> before = files();
  process_ = std::make_unique<LauncherProcess>(folder_);
  ASSERT_TRUE(process_->started());
  HWND notice = process_->WaitForTopLevel(L"#32770", L"Update under way", kNoticeTimeoutMs);
  ASSERT_NE(notice, nullptr);
  wchar_t text[1024] = {};
  GetDlgItemTextW(notice, 0xFFFF, text, 1024);
  EXPECT_STREQ(text, L"An update is being installed. The launcher starts again once it is done.");
  PostMessageW(notice, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(process_->WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_TRUE(files() == before) << "the start changed the installation";

  done = true;
  helper.join();
  EXPECT_EQ(Notice(L"Previous update did not finish"), kRolledBack + Question());
  Close();
  EXPECT_TRUE(IsOld());
  EXPECT_TRUE(Clean());
}

}  // namespace
