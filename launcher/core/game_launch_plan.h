// What PLAY starts: program, command line, working folder and environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/launcher_ini.h"

namespace launcher {

// Size of the USA release's default.xex; any other size is the European one.
inline constexpr std::uintmax_t kUsaXexSize = 10080256;  // 0x99D000
inline constexpr const char* kGameArguments = "--game_data_root assets";
inline constexpr const char* kLaunchFailedText =
    "Failed to launch tarnwell.exe.\nMake sure it exists next to PlayTarnwell.exe.";

// tarnwell_usa.exe when <dir>/assets/default.xex is a file of the USA size and
// something named tarnwell_usa.exe exists; tarnwell.exe otherwise.
std::filesystem::path ChooseGameProgram(const std::filesystem::path& launcher_dir);

struct GameLaunchPlan {
  std::filesystem::path program;
  std::string command_line;  // "\"<program>\" --game_data_root assets", UTF-8
  std::filesystem::path working_dir;
  // Variables to set in the launcher's own environment before starting.
  std::vector<std::pair<std::string, std::string>> environment;
};

// The plan from the launcher folder and a launcher.ini map read just before.
GameLaunchPlan PlanGameLaunch(const std::filesystem::path& launcher_dir, const LauncherIniMap& ini);

}  // namespace launcher
