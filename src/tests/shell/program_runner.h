// Runs the built game program from a folder of its own, the way a player's
// installation holds it, and reads what it left behind.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tw/guest/standin_xex.h"

namespace shell_test {

class Installation {
 public:
  // A fresh folder holding `program` (a hard link to it, or a copy).
  explicit Installation(const std::filesystem::path& program);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path executable() const;

  // Writes the region's stand-in default.xex into `relative`/default.xex.
  void WriteGameData(tw::guest::Region region, const std::filesystem::path& relative = "assets");
  void WriteFile(const std::filesystem::path& relative, const std::string& text);
  // The whole log of the last run (logs/tarnwell.log), empty when missing.
  std::string ReadLog() const;

 private:
  std::filesystem::path folder_;
  std::string program_name_;
};

struct RunResult {
  int exit_code = -1;  // -1 when the program had to be killed
  bool timed_out = false;
};

// The variables of the test's own environment that would point the program at other folders,
// another log level or an image to install; runs that stand for a player's start unset them.
inline const std::vector<std::string> kHostOverrideVariables = {
    "REX_GAME_DATA_ROOT", "REX_USER_DATA_ROOT", "REX_CACHE_ROOT",
    "REX_LOG_LEVEL",      "REX_LOG_FILE",       "TW_INSTALL_ISO"};

struct RunOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to (or replacing) the test's environment
  std::vector<std::string> unset_env;
  std::chrono::milliseconds timeout{60000};
  // Polled every 50 ms with the program's process id while it runs;
  // returning true stops polling.
  std::function<bool(int pid)> while_running;
};

RunResult Run(const Installation& installation, const RunOptions& options);

// Asks the window of process `pid` whose title contains `title_part` to
// close, as a window manager's close button does. False when there is none.
bool RequestWindowClose(int pid, const std::string& title_part);

// Hands that window a pointer movement to (x, y) in it, as the X server reports a player's mouse,
// without moving the pointer that other programs on the display share. False when there is none.
bool SendPointerMotion(int pid, const std::string& title_part, int x, int y);

// Lines of `log` that contain `needle`, in order.
std::vector<std::string> LinesWith(const std::string& log, const std::string& needle);

bool Contains(const std::string& log, const std::string& text);

// Every needle appears in `log`, each after the one before it.
::testing::AssertionResult InOrder(const std::string& log, const std::vector<std::string>& needles);

}  // namespace shell_test
