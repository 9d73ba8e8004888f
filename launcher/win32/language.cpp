/*
 * Builds the paths of the settings files beside the executable and hands them to the overloads
 * that take paths.
 */
#include "language.h"

#include "core/language_choice.h"
#include "launcher_directory.h"

namespace launcher {

std::filesystem::path LegacyLangPath() { return LauncherFile(L"launcher.lang"); }

void ChooseLanguage() {
  ChooseLanguage(
      LanguageFiles{LauncherIniPath(), LauncherFile(L"tarnwell.toml"), LegacyLangPath()});
}

void SaveLanguage() { SaveLanguage(LauncherIniPath()); }

}  // namespace launcher
