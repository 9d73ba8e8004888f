// Runs the launcher's start-up repair of a tarnwell.toml, for the kill test:
//   launcher_settings_rewrite_driver <tarnwell.toml> [step]
// With a step (0 to 4, AtomicWriteStep), the process stops itself (SIGSTOP) when the rewrite of
// that file reaches it, for the test to kill it there.
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "core/settings_file.h"
#include "core/settings_toml_repair.h"

namespace {

std::filesystem::path target;
int stop_step = -1;

void StopAtStep(const std::filesystem::path& path, launcher::AtomicWriteStep step) {
  if (path == target && static_cast<int>(step) == stop_step) ::raise(SIGSTOP);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  target = argv[1];
  if (argc > 2) stop_step = std::atoi(argv[2]);
  launcher::SetAtomicWriteObserverForTesting(StopAtStep);
  return launcher::RepairSettingsToml(target) == launcher::RepairResult::Repaired ? 0 : 1;
}
