// Runs the installer wizard as the game program does when it finds no game data, with the game
// data root from TW_TEST_GAME_DATA: the disc image comes from the file picker (a zenity that the
// test puts on PATH), and "Continue" hands over to the relaunch. A started program ends this
// one with 0; exit code 3 means the resume callback ran with the wizard's paths and no wizard
// left on screen.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "rex/runtime.h"
#include "rex/ui/imgui_drawer.h"
#include "tarnwell_iso_installer.h"
#include "tarnwell_iso_installer/acquire_wizard_dialog.h"

int main() {
  const char* game_data = std::getenv("TW_TEST_GAME_DATA");
  if (game_data == nullptr) return 2;
  rex::ui::ImGuiDrawer drawer(nullptr, 0);
  rex::PathConfig paths;
  paths.game_data_root = game_data;
  const std::filesystem::path expected_root = paths.game_data_root;
  tarnwell::AcquireWizardDialog* wizard =
      tarnwell::ShowIsoInstallWizard(&drawer, paths, [&](rex::PathConfig resumed) {
        const bool handed_over =
            resumed.game_data_root == expected_root && !drawer.HasVisibleDialogs();
        _exit(handed_over ? 3 : 4);
      });
  wizard->PickSourceAndInstall();
  while (wizard->state() == tarnwell::AcquireWizardDialog::State::kWorking) {
    wizard->PollWorker();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (wizard->state() != tarnwell::AcquireWizardDialog::State::kDone) return 5;
  wizard->FinishAndClose();
  return 6;
}
