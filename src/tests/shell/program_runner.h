// Runs the built game program from a folder of its own, the way a player's
// installation holds it, and reads what it left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tw/guest/standin_xex.h"

namespace rex::test {
class DisplayConnection;
}

namespace shell_test {

class Installation {
 public:
  // A fresh folder holding `program` (a hard link to it, or a copy).
  explicit Installation(const std::filesystem::path& program);
  // Removes the folder; when the test has failed, keeps it for a look and prints where it is
  // and the last lines of the log.
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path executable() const;
  std::filesystem::path log_path() const;

  // Writes the region's stand-in default.xex into `relative`/default.xex.
  void WriteGameData(tw::guest::Region region, const std::filesystem::path& relative = "assets");
  void WriteFile(const std::filesystem::path& relative, const std::string& text);
  // The whole log of the last run (logs/tarnwell.log), empty when missing.
  std::string ReadLog() const;

 private:
  std::filesystem::path folder_;
  std::string program_name_;
};

struct RunOptions;

struct RunResult {
  int exit_code = -1;  // -1 when the program had to be killed
  bool timed_out = false;
};

// The program while it runs, as RunOptions::while_running sees it. Its windows are reached
// through one display connection, opened at the first use and kept for the whole run. Every
// round trip to the display is bounded, by the run's deadline too; when the display does not
// answer in time the test fails, naming what it waited for, and the run ends.
class RunningProgram {
 public:
  RunningProgram(const Installation& installation, pid_t pid,
                 std::chrono::steady_clock::time_point deadline);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Asks the program's window whose title contains `title_part` to close, as a window manager's
  // close button does. False when the program has no such window (yet).
  bool RequestWindowClose(const std::string& title_part);
  // Hands that window a pointer movement to (x, y) in it, as the X server reports a player's
  // mouse, without moving the pointer that other programs on the display share. False when the
  // program has no such window (yet).
  bool SendPointerMotion(const std::string& title_part, int x, int y);
  // The id of that window, for the test's own use of it; 0 when the program has no such window
  // (yet).
  uint32_t WindowId(const std::string& title_part);
  // Whether this run's log has `text` yet (the log of an earlier run in the folder does not
  // count).
  bool LogHas(const std::string& text);
  // Whether the display failed to answer in time (the test has failed).
  bool display_failed() const { return display_failed_; }

 private:
  friend RunResult Run(const Installation& installation, const RunOptions& options);

  // What the calls above did not find (the log line, the window) in this call of
  // RunOptions::while_running: a run killed at its deadline names what the last call awaited,
  // and since when.
  void Awaiting(const std::string& what);
  // A new call of while_running begins.
  void BeginPoll();
  // What the last call awaited, as text; empty when it named nothing.
  std::string AwaitedText() const;

  struct Wait {
    std::string what;
    std::chrono::steady_clock::time_point since;
  };

  // The window's id; 0 when there is none or the display failed.
  uint32_t FindWindow(const std::string& title_part, const char* purpose);

  const Installation& installation_;
  const pid_t pid_;
  const std::chrono::steady_clock::time_point deadline_;
  std::unique_ptr<rex::test::DisplayConnection> display_;
  bool display_failed_ = false;
  uint64_t earlier_log_inode_ = 0;
  uint64_t log_inode_ = 0;
  std::string log_;
  // What the current call of while_running awaits, and what the call before it awaited.
  std::vector<Wait> waits_;
  std::vector<Wait> previous_waits_;
};

// The variables of the test's own environment that would point the program at other folders,
// another log level or an image to install; runs that stand for a player's start unset them.
inline const std::vector<std::string> kHostOverrideVariables = {
    "REX_GAME_DATA_ROOT", "REX_USER_DATA_ROOT", "REX_CACHE_ROOT",
    "REX_LOG_LEVEL",      "REX_LOG_FILE",       "TW_INSTALL_ISO"};

struct RunOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to (or replacing) the test's environment
  // Unset in the program's environment; REX_MESSAGE_BOX_LOG_ONLY, which every run has unless it
  // is named here, too.
  std::vector<std::string> unset_env;
  // A limit on the size of the files the program writes (ulimit -f), in bytes.
  std::optional<rlim_t> file_size_limit;
  // The program is killed after this long, and the test fails, naming what it waited for, with
  // the last lines of the program's log and standard error.
  std::chrono::milliseconds timeout{60000};
  // Called every 50 ms while the program runs; returning true stops the calls.
  std::function<bool(RunningProgram&)> while_running;
};

RunResult Run(const Installation& installation, const RunOptions& options);

// Lines of `log` that contain `needle`, in order.
std::vector<std::string> LinesWith(const std::string& log, const std::string& needle);

bool Contains(const std::string& log, const std::string& text);

// Every needle appears in `log`, each after the one before it.
::testing::AssertionResult InOrder(const std::string& log, const std::vector<std::string>& needles);

}  // namespace shell_test
