// The port's optional features, wired into start-up: the graphics system
// choice, the game-data installer hand-off, and the steps that follow logging
// set-up (controller-layout filter, GPU validation).
#pragma once

#include "rex/rex_app.h"

namespace rex::ui {
class ImGuiDrawer;
}

namespace tarnwell {

class AcquireWizardDialog;

// Puts a replacement graphics system into the config when one is switched on.
void SelectGraphicsSystem(rex::RuntimeConfig& config);

// The unattended install from TW_INSTALL_ISO into the game data root; logs
// its failure. Blocks until the extraction ends.
void InstallFromEnvironment(const rex::PathConfig& paths);

// Opens the installer wizard and returns its dialog, which the drawer owns; start-up continues
// through `resume` or in a relaunched process.
AcquireWizardDialog* OpenInstaller(rex::ui::ImGuiDrawer* drawer, rex::PathConfig paths,
                                   rex::ResumeCallback resume);

// Whether the installed game data is this program's release; when it is another release's, or
// none, the player is told which in a box and the log before anything of the game starts.
bool CheckInstalledRelease(const rex::PathConfig& paths);

// Runs after logging is set up and before presentation.
void InstallLoggingTimeFeatures();

}  // namespace tarnwell
