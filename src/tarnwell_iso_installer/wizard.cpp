// The installer's texts and actions for the wizard dialog.
#include <optional>
#include <utility>

#include "rex/runtime.h"
#include "rex/ui/file_picker.h"
#include "tarnwell_iso_installer.h"
#include "tarnwell_iso_installer/acquire_wizard_dialog.h"
#include "tarnwell_iso_installer/relaunch.h"
#include "tarnwell_iso_installer/release_check.h"

namespace tarnwell {
namespace {

// The status before an install and after a failed one: which disc this program installs, and
// which program plays the other one. An install without a release check takes any disc.
std::string IdleText(const GameRelease* release) {
  std::string which;
  if (release) {
    const GameRelease& other = OtherRelease(*release);
    which = std::string(" (") + release->release_name + " release; the " + other.release_name +
            " disc is played by " + other.program + ")";
  }
  return "Select the disc image dumped from your copy of the game" + which +
         ". Extraction needs ~5.5 GiB of free space.";
}

AcquireWizardTexts InstallerTexts(const std::filesystem::path& game_data_root,
                                  const GameRelease* release) {
  return {
      "Tarnwell - Game Data",
      "This port needs the game files from your own legally-owned Xbox 360 copy of Tarnwell. "
      "Select your disc image (.iso) and its contents will be extracted here - nothing else to "
      "do.",
      game_data_root.string(),
      IdleText(release),
      "",
      "Select disc image...",
      "",
      "",
      "Extracting game data... (a few minutes)",
      "Game data installed.",
      "Continue",
  };
}

}  // namespace

AcquireWizardDialog::InstallJob MakeInstallJob(std::filesystem::path game_data_root,
                                               std::optional<ReleaseCheck> release_check) {
  return [game_data_root = std::move(game_data_root), release_check = std::move(release_check)](
             const std::filesystem::path& source, AcquireWizardDialog::Counter* done,
             AcquireWizardDialog::Counter* total, std::string& error) {
    const ReleaseCheck* check = release_check ? &*release_check : nullptr;
    // The wizard does not wait for another program's install: the player is told and picks
    // again. Data that program installed meanwhile is taken, with the note saying so.
    const InstallOutcome outcome = InstallMissingGameData(source, game_data_root, done, total,
                                                          error, check, std::chrono::seconds(0));
    if (outcome == InstallOutcome::kFailed) return false;
    if (outcome == InstallOutcome::kInstalledByAnotherProgram) return true;
    if (HasGameData(game_data_root)) return true;
    error = "The game data could not be verified after extraction.";
    return false;
  };
}

AcquireWizardDialog* ShowIsoInstallWizard(rex::ui::ImGuiDrawer* drawer, rex::PathConfig paths,
                                          ResumeCallback resume,
                                          const ReleaseCheck* release_check) {
  auto pick_source = [drawer]() {
    rex::ui::FilePickerOptions options;
    options.title = "Select your Tarnwell Xbox 360 disc image";
    options.filters = {{"Xbox 360 disc image (*.iso)", "*.iso"}, {"All files (*.*)", "*.*"}};
    return rex::ui::PickOpenFile(drawer, options);
  };
  AcquireWizardTexts texts =
      InstallerTexts(paths.game_data_root, release_check ? release_check->release : nullptr);
  // The relaunch after the install starts the program of the installed release from this
  // program's folder, so another release's disc is taken when its program is there.
  std::optional<ReleaseCheck> check;
  if (release_check) {
    check = *release_check;
    check->programs_folder = RunningExecutable().parent_path();
  }
  AcquireWizardDialog::InstallJob install = MakeInstallJob(paths.game_data_root, std::move(check));
  auto finish = [paths = std::move(paths), resume = std::move(resume)]() mutable {
    RelaunchSelfOrResume(std::move(paths), std::move(resume));
  };
  // The drawer owns the dialog from here on.
  return new AcquireWizardDialog(drawer, std::move(texts), nullptr, std::move(pick_source),
                                 std::move(install), std::move(finish));
}

}  // namespace tarnwell
