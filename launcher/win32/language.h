// Interface language at start-up.
#pragma once

namespace launcher {

// Sets UiLanguage from the launcher's settings files.
void ChooseLanguage();
// Records UiLanguage in launcher.ini.
void SaveLanguage();

}  // namespace launcher
