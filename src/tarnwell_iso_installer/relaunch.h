// The relaunch after a wizard install, split so tests can give the running
// executable and its arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tarnwell_iso_installer.h"

namespace tarnwell {

// The running program's file; empty when it cannot be read.
std::filesystem::path RunningExecutable();

// The program matching the installed default.xex: the sibling build named
// by its size, or the running executable itself.
std::filesystem::path ChooseRelaunchTarget(const std::filesystem::path& running_executable,
                                           const std::filesystem::path& game_data_root);

// Starts the chosen program with `arguments` (the running program's, without
// its name) and ends this process; on failure resumes through `resume`.
void RelaunchOrResume(const std::filesystem::path& running_executable,
                      const std::vector<std::string>& arguments, rex::PathConfig paths,
                      ResumeCallback resume);

}  // namespace tarnwell
