// The start-up repair of tarnwell.toml killed (SIGKILL) at each step of its rewrite: the file is
// always either the old bytes or the new ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_file.h"
#include "temp_folder.h"

extern char** environ;

namespace launcher::testing {
namespace {

namespace fs = std::filesystem;

// Runs the driver on `file`, stopping at `step` (-1: none). Returns its exit code, or -1 when it
// stopped and was killed there.
int RunDriver(const fs::path& file, int step) {
  std::vector<std::string> args = {TW_SETTINGS_REWRITE_DRIVER, file.string(), std::to_string(step)};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  pid_t waited = 0;
  while ((waited = waitpid(pid, &status, WNOHANG | WUNTRACED)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waited == pid && WIFEXITED(status)) return WEXITSTATUS(status);
  const bool stopped = waited == pid && WIFSTOPPED(status);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return stopped ? -1 : -3;
}

TEST(SettingsRewriteKillTest, AKillAtAnyStepLeavesTheOldOrTheNewBytes) {
  TempFolder folder;
  // A duplicate key and missing settings: the repair rewrites the file.
  const std::string old_bytes = "# mine\nvsync = true\nwindow_width = 1280\nvsync = false\n";
  const fs::path reference = folder.path() / "reference" / "tarnwell.toml";
  fs::create_directories(reference.parent_path());
  WriteBytes(reference, old_bytes);
  ASSERT_EQ(RunDriver(reference, -1), 0);
  const std::string new_bytes = ReadBytes(reference);
  ASSERT_NE(new_bytes, old_bytes);

  const struct {
    AtomicWriteStep step;
    bool replaced;
  } kills[] = {
      {AtomicWriteStep::TemporaryCreated, false}, {AtomicWriteStep::TemporaryWritten, false},
      {AtomicWriteStep::TemporarySynced, false},  {AtomicWriteStep::Renamed, true},
      {AtomicWriteStep::FolderSynced, true},
  };
  for (const auto& k : kills) {
    const int step = static_cast<int>(k.step);
    SCOPED_TRACE(step);
    const fs::path file = folder.path() / ("kill-" + std::to_string(step)) / "tarnwell.toml";
    fs::create_directories(file.parent_path());
    WriteBytes(file, old_bytes);
    ASSERT_EQ(RunDriver(file, step), -1) << "the driver stops at the step";
    EXPECT_EQ(ReadBytes(file), k.replaced ? new_bytes : old_bytes);

    // The next start repairs what the killed one left.
    if (!k.replaced) {
      EXPECT_EQ(RunDriver(file, -1), 0);
      EXPECT_EQ(ReadBytes(file), new_bytes);
      EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    }
  }
}

}  // namespace
}  // namespace launcher::testing
