// Choosing and recording the interface language.
#include "core/language_choice.h"

#include <optional>
#include <string>
#include <system_error>

#include "core/launcher_ini.h"
#include "core/settings_file.h"
#include "core/settings_toml.h"
#include "core/text.h"

namespace launcher {
namespace {

// Settles the interface language at start-up and records it later. The code is sought in the
// launcher.ini map, then in the TOML file, then in the one-line file, and each later source is
// asked only when the code so far will not do. Saving goes through the same process-wide map, so
// launcher.ini has to be read into it first, or the rewrite would lose its other keys.
constexpr const char* kLanguageKey = "launcher_language";

bool IsLanguageCode(const std::string& code) { return code == "uk" || code == "en"; }

// The first line of launcher.lang without its trailing blanks, or none.
std::optional<std::string> ReadLegacyCode(const std::filesystem::path& path) {
  std::string bytes;
  if (ReadFileBytes(path, bytes) != FileReadResult::Loaded) return std::nullopt;
  const std::string text = TextFileToUtf8(bytes);
  // Without a line feed, find gives npos and substr takes the whole text.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && IsBlank(line.back())) line.pop_back();
  return line;
}

}  // namespace

void ChooseLanguage(const LanguageFiles& files) {
  ReadLauncherIni(files.launcher_ini);
  std::string code;
  if (const auto found = LauncherIni().find(kLanguageKey); found != LauncherIni().end()) {
    code = found->second;
  }
  // An empty launcher_language counts as absent, so the TOML file is still asked.
  if (code.empty()) code = FirstTomlValue(files.settings_toml, kLanguageKey).value_or("");
  // Tests the code itself, so an unknown one such as "de" also falls through to launcher.lang.
  if (!IsLanguageCode(code)) {
    if (std::optional<std::string> legacy = ReadLegacyCode(files.legacy_lang)) {
      code = *legacy;
      if (IsLanguageCode(code)) {
        LauncherIni()[kLanguageKey] = code;
        WriteLauncherIni(files.launcher_ini);
        std::error_code ignored;
        std::filesystem::remove(files.legacy_lang, ignored);
      }
    }
  }
  if (code == "uk") SetUiLanguage(Language::Ukrainian);
}

const char* UiLanguageCode() { return UiLanguage() == Language::Ukrainian ? "uk" : "en"; }

bool SaveLanguage(const std::filesystem::path& launcher_ini) {
  LauncherIni()[kLanguageKey] = UiLanguageCode();
  return WriteLauncherIni(launcher_ini);
}

}  // namespace launcher
