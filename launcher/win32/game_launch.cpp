/*
 * Starts the game from a plan built on freshly read settings. The order matters: settings, plan,
 * environment, then the process, which gets a copy of the environment as it stands at creation.
 */
#include "game_launch.h"

#include <string>

#include "core/game_launch_plan.h"
#include "core/launcher_ini.h"
#include "core/main_window_model.h"
#include "core/text.h"
#include "launcher_directory.h"

namespace launcher {

void LaunchGame(HWND main_window) {
  ReadLauncherIni(LauncherIniPath());
  GameLaunchPlan plan = PlanGameLaunch(LauncherDirectory(), LauncherIni());

  // Set in the launcher's own environment so the game inherits it.
  for (const auto& [name, value] : plan.environment) {
    SetEnvironmentVariableW(Utf8ToWide(name).c_str(), Utf8ToWide(value).c_str());
  }

  // CreateProcessW may write into its command line, so it needs this modifiable buffer.
  std::wstring command_line = Utf8ToWide(plan.command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(plan.program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     plan.working_dir.c_str(), &startup, &process)) {
    // Closing these handles does not end the game; it only gives up the launcher's references to
    // it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    PostMessageW(main_window, WM_CLOSE, 0, 0);
    return;
  }
  std::wstring caption = Utf8ToWide(kMessageCaption);
  MessageBoxW(main_window, Translate(kLaunchFailedText), caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace launcher
