#include "launcher_directory.h"

#include <windows.h>

#include <string>

namespace launcher {

std::filesystem::path LauncherDirectory() {
  wchar_t module_name[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module_name, MAX_PATH);
  std::wstring folder(module_name);
  size_t slash = folder.find_last_of(L"\\/");
  folder.resize(slash == std::wstring::npos ? 0 : slash);
  return std::filesystem::path(folder);
}

std::filesystem::path LauncherFile(const wchar_t* name) {
  return std::filesystem::path(LauncherDirectory().native() + L"\\" + name);
}

std::filesystem::path LauncherIniPath() { return LauncherFile(L"launcher.ini"); }

}  // namespace launcher
