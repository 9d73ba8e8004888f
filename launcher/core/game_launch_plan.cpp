// The choice of the game program and what it is started with.
#include "core/game_launch_plan.h"

#include <system_error>

namespace launcher {

namespace fs = std::filesystem;

fs::path ChooseGameProgram(const fs::path& launcher_dir) {
  const fs::path data = launcher_dir / "assets" / "default.xex";
  std::error_code error;
  // With an error code these calls do not throw: a missing or unreadable file fails the test and
  // leads to the default program.
  if (fs::is_regular_file(data, error) && fs::file_size(data, error) == kUsaXexSize && !error) {
    fs::path usa = launcher_dir / "tarnwell_usa.exe";
    if (fs::exists(usa, error)) return usa;
  }
  return launcher_dir / "tarnwell.exe";
}

GameLaunchPlan PlanGameLaunch(const fs::path& launcher_dir, const LauncherIniMap& ini) {
  GameLaunchPlan plan;
  plan.program = ChooseGameProgram(launcher_dir);
  // The quotes keep a folder with blanks in its name together as one argument.
  plan.command_line = '"' + PathToUtf8(plan.program);
  plan.command_line += "\" ";
  plan.command_line += kGameArguments;
  plan.working_dir = launcher_dir;
  const auto overlay = ini.find("launcher_steam_overlay");
  // Only the exact value "off" adds the variable; a missing key or another value, such as "OFF",
  // leaves the environment list empty.
  if (overlay != ini.end() && overlay->second == "off") {
    plan.environment.emplace_back("SteamNoOverlayUIDrawing", "1");
  }
  return plan;
}

}  // namespace launcher
