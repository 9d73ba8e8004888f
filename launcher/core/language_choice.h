// The interface language at start-up: where it is stored and how older
// launchers stored it.
#pragma once

#include <filesystem>

namespace launcher {

struct LanguageFiles {
  std::filesystem::path launcher_ini;   // launcher_language, the current place
  std::filesystem::path settings_toml;  // launcher_language of older launchers
  std::filesystem::path legacy_lang;    // launcher.lang: one line, the oldest form
};

// Sets UiLanguage from launcher.ini, else tarnwell.toml, else launcher.lang;
// a code found in launcher.lang moves into launcher.ini and the file is
// deleted. Only "uk" chooses Ukrainian. Reads launcher.ini into LauncherIni.
void ChooseLanguage(const LanguageFiles& files);

// Records UiLanguage as launcher_language ("uk" or "en") in the LauncherIni
// map and writes launcher.ini; false when the write failed.
bool SaveLanguage(const std::filesystem::path& launcher_ini);

// The code of the interface language: "uk" or "en".
const char* UiLanguageCode();

}  // namespace launcher
