// Starting the game program that matches the installed data. This build
// starts it with posix_spawn where the Windows build uses CreateProcessW; the
// arguments pass on as a vector, so no re-quoting is needed.
#include "tarnwell_iso_installer/relaunch.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "rex/core_log.h"
#include "rex/runtime.h"
#include "tarnwell_iso_installer/release_check.h"

extern char** environ;

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// The running program's arguments after its name, as the kernel holds them.
std::vector<std::string> ArgumentTail() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = all.find('\0');
  while (start != std::string::npos && start + 1 < all.size()) {
    const std::size_t end = all.find('\0', start + 1);
    arguments.push_back(all.substr(start + 1, end - start - 1));
    start = end;
  }
  return arguments;
}

bool StartProcess(const fs::path& target, const std::vector<std::string>& arguments,
                  int& error_code) {
  std::vector<std::string> argv_text = {target.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  // No handle of this process is inherited beyond the standard streams.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  error_code = posix_spawn(&pid, target.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error_code == 0;
}

}  // namespace

fs::path ChooseRelaunchTarget(const fs::path& running_executable, const fs::path& game_data_root) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(game_data_root / "default.xex", ec);
  if (ec) return running_executable;
  for (const GameRelease* release : kGameReleases) {
    if (release->xex_size != size) continue;
    return ProgramBeside(running_executable.parent_path(), release->program)
        .value_or(running_executable);
  }
  return running_executable;
}

void RelaunchOrResume(const fs::path& running_executable, const std::vector<std::string>& arguments,
                      rex::PathConfig paths, ResumeCallback resume) {
  const fs::path target = ChooseRelaunchTarget(running_executable, paths.game_data_root);
  int error_code = 0;
  if (StartProcess(target, arguments, error_code)) {
    rex::corelog::Info("Game data installed; starting {} to pick up the files.",
                       target.filename().string());
    rex::FlushLogging();
    // The runtime does not exist yet, so there is nothing to shut down.
    std::_Exit(0);
  }
  rex::corelog::Error("Failed to start {} after install (Win32 error {}); resuming inline.",
                      target.filename().string(), error_code);
  if (resume) resume(std::move(paths));
}

fs::path RunningExecutable() {
  std::error_code ec;
  const fs::path running_executable = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : running_executable;
}

void RelaunchSelfOrResume(rex::PathConfig paths, ResumeCallback resume) {
  const fs::path running_executable = RunningExecutable();
  if (running_executable.empty()) {
    if (resume) resume(std::move(paths));
    return;
  }
  RelaunchOrResume(running_executable, ArgumentTail(), std::move(paths), std::move(resume));
}

}  // namespace tarnwell
