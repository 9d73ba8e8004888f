#include "launcher_directory.h"

#include <windows.h>

#include <string>

namespace launcher {

namespace {
// The longest path Windows has, in characters.
constexpr std::size_t kLongestPath = 32768;
}  // namespace

// A name cut to the buffer would put every file of the launcher into another
// folder, so the buffer grows until the whole name fits.
std::wstring ModuleFileName() {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    if (name.size() >= kLongestPath) return {};
    name.resize(name.size() * 2);
  }
}

std::filesystem::path LauncherDirectory() {
  std::wstring folder = ModuleFileName();
  size_t slash = folder.find_last_of(L"\\/");
  folder.resize(slash == std::wstring::npos ? 0 : slash);
  return std::filesystem::path(folder);
}

std::filesystem::path LauncherFile(const wchar_t* name) {
  return std::filesystem::path(LauncherDirectory().native() + L"\\" + name);
}

std::filesystem::path LauncherIniPath() { return LauncherFile(L"launcher.ini"); }

}  // namespace launcher
