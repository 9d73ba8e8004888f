// The game program's application class: the port's folders, the legacy
// user-data migration, the game-data check and the version banner.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "rex/rex_app.h"

class TarnwellApp final : public rex::ReXApp {
 public:
  explicit TarnwellApp(rex::ui::WindowedAppContext& app_context);
  ~TarnwellApp() override;

  // Copies profiles and the shareable shader cache from the SDK's default
  // user folder; never overwrites, never deletes, safe to repeat.
  static void MigrateLegacyUserData(const std::filesystem::path& legacy_user_root,
                                    const std::filesystem::path& user_root,
                                    const std::filesystem::path& cache_root);

 protected:
  void OnPreSetup(rex::RuntimeConfig& config) override;
  void OnConfigurePaths(rex::PathConfig& paths) override;
  std::optional<rex::PathConfig> OnFinalizePaths(const rex::PathConfig& paths,
                                                 rex::ResumeCallback resume) override;
  void OnPostInitLogging() override;
  // The installed data's release is checked first: another release's data would only fail the
  // module launch, without a word of why.
  bool ConstructRuntime(const rex::PathConfig& paths) override;
};

using TarnwellAppCreator = std::unique_ptr<rex::ui::WindowedApp> (*)(rex::ui::WindowedAppContext&);

// Makes the application object of this build.
std::unique_ptr<rex::ui::WindowedApp> CreateTarnwellApp(rex::ui::WindowedAppContext& app_context);
TarnwellAppCreator GetTarnwellAppCreator();
