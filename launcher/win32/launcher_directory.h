// The launcher's own folder, from which every launcher file path is built.
#pragma once

#include <filesystem>
#include <string>

namespace launcher {

// The full file name of the running executable, however long the path of
// its folder; empty when it cannot be read.
std::wstring ModuleFileName();

// The folder of the running launcher executable (module file name, last
// component removed); empty when the module name cannot be read.
std::filesystem::path LauncherDirectory();

// LauncherDirectory followed by one file name.
std::filesystem::path LauncherFile(const wchar_t* name);

// The launcher's folder followed by "\launcher.ini".
std::filesystem::path LauncherIniPath();

}  // namespace launcher
