/*
 * Settles where the game's data, user files and cache live, and lets the runtime start only on
 * suitable game data. OnConfigurePaths places the default folders beside the executable and brings
 * over older user data. OnFinalizePaths then returns the paths if game data is there, or opens the
 * installer and hands it the callback to resume with. ConstructRuntime makes the last check before
 * the base class builds the runtime.
 */
#include "tarnwell_app.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "rex/core_log.h"
#include "rex/cvar.h"
#include "rex/filesystem.h"
#include "rex/path_text.h"
#include "rex/ui/debug_overlay_dialog.h"
#include "rex/ui/window.h"
#include "tarnwell_build.h"
#include "tarnwell_features.h"
#include "tarnwell_iso_installer.h"

namespace fs = std::filesystem;

TarnwellApp::TarnwellApp(rex::ui::WindowedAppContext& app_context)
    : rex::ReXApp(app_context, "tarnwell", tarnwell::BuildImageInfo(), "") {}

TarnwellApp::~TarnwellApp() = default;

void TarnwellApp::OnPreSetup(rex::RuntimeConfig& config) {
  if (config.gpu_plugin.empty()) {
    config.gpu_plugin = "xenos";
  }
  tarnwell::SelectGraphicsSystem(config);
}

void TarnwellApp::OnConfigurePaths(rex::PathConfig& paths) {
  const fs::path exe = rex::filesystem::GetExecutableFolder();
  if (paths.game_data_root.empty()) {
    paths.game_data_root = exe / "assets";
  }
  // Saved before the next step may replace it: the migration needs the old folder as its source.
  const fs::path legacy_user_root = paths.user_data_root;
  if (!rex::cvar::HasNonDefaultValue("user_data_root")) {
    paths.user_data_root = exe / "userdata";
  }
  // Derived after the user folder is settled, so a user folder set by the player takes the default
  // cache along.
  if (!rex::cvar::HasNonDefaultValue("cache_root")) {
    paths.cache_root = paths.user_data_root / "cache";
  }
  MigrateLegacyUserData(legacy_user_root, paths.user_data_root, paths.cache_root);
}

std::optional<rex::PathConfig> TarnwellApp::OnFinalizePaths(const rex::PathConfig& paths,
                                                            rex::ResumeCallback resume) {
  rex::ui::SetDebugOverlayBuildStamp(tarnwell::BuildBanner());
  if (window() != nullptr) {
    window()->SetTitle(tarnwell::BuildWindowTitle());
  }
  rex::PathConfig final_paths = paths;
  if (!tarnwell::HasGameData(final_paths.game_data_root)) {
    tarnwell::InstallFromEnvironment(final_paths);
  }
  // Asked again because the attempt above may have installed nothing. The data on disk decides,
  // not that call's outcome.
  if (tarnwell::HasGameData(final_paths.game_data_root)) {
    return final_paths;
  }
  tarnwell::OpenInstaller(imgui_drawer(), std::move(final_paths), std::move(resume));
  return std::nullopt;
}

bool TarnwellApp::ConstructRuntime(const rex::PathConfig& paths) {
  return tarnwell::CheckInstalledRelease(paths) && rex::ReXApp::ConstructRuntime(paths);
}

void TarnwellApp::OnPostInitLogging() {
  tarnwell::InstallLoggingTimeFeatures();
  rex::corelog::Info("{}", tarnwell::BuildBanner());
}

std::unique_ptr<rex::ui::WindowedApp> CreateTarnwellApp(rex::ui::WindowedAppContext& app_context) {
  return std::make_unique<TarnwellApp>(app_context);
}

TarnwellAppCreator GetTarnwellAppCreator() { return &CreateTarnwellApp; }
