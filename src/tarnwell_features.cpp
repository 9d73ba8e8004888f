#include "tarnwell_features.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "native/native_graphics_system.h"
#include "native/native_hooks.h"
#include "rex/core_log.h"
#include "rex/filesystem.h"
#include "rex/path_text.h"
#include "rex/ui/simple_message_box.h"
#include "tarnwell_build.h"
#include "tarnwell_hooks.h"
#include "tarnwell_iso_installer.h"
#include "tarnwell_iso_installer/release_check.h"

namespace tarnwell {

void SelectGraphicsSystem(rex::RuntimeConfig& config) {
  if (!tw::native::Enabled()) {
    return;
  }
  rex::corelog::Info(
      "Native renderer ENABLED (tw_native_render): replacing the Xenos GPU emulator");
  config.graphics_system = std::make_unique<tw::native::NativeGraphicsSystem>();
}

void InstallFromEnvironment(const rex::PathConfig& paths) {
  const char* image = std::getenv("TW_INSTALL_ISO");
  if (image == nullptr || *image == '\0') {
    return;
  }
  rex::corelog::Info("Installing game data from TW_INSTALL_ISO={}", image);
  // The install goes on in this process, so only this program's release will do.
  const ReleaseCheck check = BuildReleaseCheck();
  std::string text;
  // Data that another program installed while this one waited is taken as it is: the installer
  // has said so, and the release check at the runtime's construction judges it.
  if (InstallMissingGameData(rex::PathFromUtf8(image), paths.game_data_root, nullptr, nullptr, text,
                             &check, kInstallLockWait) == InstallOutcome::kFailed) {
    rex::corelog::Error("Automated game data installation failed: {}", text);
  }
}

AcquireWizardDialog* OpenInstaller(rex::ui::ImGuiDrawer* drawer, rex::PathConfig paths,
                                   rex::ResumeCallback resume) {
  rex::corelog::Info("Tarnwell game data not found at {}; launching the disc image installer.",
                     rex::PathToUtf8(paths.game_data_root));
  const ReleaseCheck check = BuildReleaseCheck();
  return ShowIsoInstallWizard(drawer, std::move(paths), std::move(resume), &check);
}

bool CheckInstalledRelease(const rex::PathConfig& paths) {
  // The default folder, beside the program, is named as the player sees it there ("assets").
  const std::filesystem::path root = paths.game_data_root;
  const std::filesystem::path inside =
      root.lexically_relative(rex::filesystem::GetExecutableFolder());
  const bool beside = !inside.empty() && *inside.begin() != "..";
  std::string error;
  if (InstalledDataFitsRelease(BuildReleaseCheck(), root, rex::PathToUtf8(beside ? inside : root),
                               error)) {
    return true;
  }
  rex::corelog::Error("{}", error);
  rex::ShowSimpleMessageBox(rex::SimpleMessageBoxType::kError, error);
  return false;
}

// The controller-layout filter, then the Direct3D 12 GPU-validation switch.
void InstallLoggingTimeFeatures() {
  TWInstallPadLayoutFilter();
  TWEnableGpuValidation();
}

}  // namespace tarnwell
