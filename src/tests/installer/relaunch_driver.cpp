// Calls RelaunchSelfOrResume as the game program does after a wizard
// install, with the game data root from TW_TEST_GAME_DATA. Exit code 3 means
// the resume callback ran; a started program ends this one with 0.
#include <unistd.h>

#include <cstdlib>

#include "rex/runtime.h"
#include "tarnwell_iso_installer.h"

int main() {
  const char* game_data = std::getenv("TW_TEST_GAME_DATA");
  if (game_data == nullptr) return 2;
  rex::PathConfig paths;
  paths.game_data_root = game_data;
  tarnwell::RelaunchSelfOrResume(paths, [](rex::PathConfig) { _exit(3); });
  return 4;
}
