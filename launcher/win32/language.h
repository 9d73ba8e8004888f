// Interface language at start-up.
#pragma once

#include <filesystem>

namespace launcher {

// The launcher's folder followed by "\launcher.lang".
std::filesystem::path LegacyLangPath();

// Sets UiLanguage from the launcher's settings files next to the executable.
void ChooseLanguage();
// Records UiLanguage in launcher.ini.
void SaveLanguage();

}  // namespace launcher
