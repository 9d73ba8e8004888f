// Stands in for tarnwell.exe: records how the launcher started it, in
// game-record.txt beside itself, one UTF-8 line each: command line, working
// folder, own path, SteamNoOverlayUIDrawing (or "<unset>").
#include <windows.h>

#include <fstream>
#include <string>

#include "wide_text.h"

using launcher_test::ToUtf8;

int wmain() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring record(self);
  record.resize(record.find_last_of(L'\\') + 1);
  record += L"game-record.txt";

  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  wchar_t overlay[64] = {};
  DWORD overlay_length = GetEnvironmentVariableW(L"SteamNoOverlayUIDrawing", overlay, 64);

  std::ofstream out(record.c_str(), std::ios::binary);
  out << ToUtf8(GetCommandLineW()) << '\n'
      << ToUtf8(folder) << '\n'
      << ToUtf8(self) << '\n'
      << (overlay_length > 0 ? ToUtf8(overlay) : std::string("<unset>")) << '\n';
  return out ? 0 : 1;
}
