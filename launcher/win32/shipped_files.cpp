/*
 * Writes the files carried as program resources to disk and plays the background music through
 * MCI. Both jobs get their bytes from ResourceBytes, whose pointer refers to memory of the loaded
 * program and needs no freeing. The music goes through a temporary file because MCI opens it by
 * path. ExtractMusicResource therefore has to run before StartMusic; they share music_file_path,
 * which stays empty when extraction fails and so turns playback off.
 */
#include "shipped_files.h"

#include <windows.h>
// MCI needs windows.h first.
#include <mmsystem.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/shipped_files_plan.h"
#include "core/text.h"
#include "file_tree.h"
#include "launcher_directory.h"

namespace launcher {

namespace {

constexpr int kMusicVolumePercent = 25;

std::wstring music_file_path;

// The bytes of an RCDATA resource of this program, or false when it is
// missing, cannot be loaded or is empty.
bool ResourceBytes(int id, const void*& bytes, DWORD& size) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (resource == nullptr) return false;
  size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  return bytes != nullptr && size != 0;
}

// A failed MCI command goes to the debugger's output; the launcher carries on.
bool SendMusicCommand(const std::wstring& command) {
  const MCIERROR error = mciSendStringW(command.c_str(), nullptr, 0, nullptr);
  if (error == 0) return true;
  wchar_t text[256] = {};
  mciGetErrorStringW(error, text, 256);
  OutputDebugStringW(
      (L"PlayTarnwell: background music: " + command + L": " + text + L"\n").c_str());
  return false;
}

}  // namespace

void WriteShippedFiles() {
  const std::wstring root = LauncherDirectory().native();
  // The whole plan is made before any folder is created, so a folder made for one file does not
  // count as already present for the next.
  const std::vector<ShippedFile> plan = PlanShippedFiles(
      [&root](const std::string& folder) { return IsFolder(root + L"\\" + Utf8ToWide(folder)); });
  std::string created;
  for (const ShippedFile& file : plan) {
    const std::string folder = ShippedFolder(file.path);
    if (folder != created) {
      // One level at a time: SHCreateDirectoryExW cuts a path past 260
      // characters and would make a stray folder beside the installation.
      CreateFolders(root + L"\\" + Utf8ToWide(folder));
      created = folder;
    }
    const void* bytes = nullptr;
    DWORD size = 0;
    if (!ResourceBytes(file.resource_id, bytes, size)) continue;
    std::ofstream out(std::filesystem::path(root + L"\\" + Utf8ToWide(file.path)),
                      std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), size);
  }
}

void ExtractMusicResource() {
  const void* bytes = nullptr;
  DWORD size = 0;
  if (!ResourceBytes(kMusicResourceId, bytes, size)) return;
  wchar_t folder[MAX_PATH] = {};
  wchar_t placeholder[MAX_PATH] = {};
  // Passing 0 makes GetTempFileNameW create an empty file that reserves a unique name; the music
  // goes beside it under that name plus .ogg.
  if (GetTempPathW(MAX_PATH, folder) == 0 ||
      GetTempFileNameW(folder, L"twm", 0, placeholder) == 0) {
    return;
  }
  const std::wstring path = std::wstring(placeholder) + L".ogg";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, bytes, size, &written, nullptr);
  // The handle shares nothing, so it must be closed before MCI can open the file.
  CloseHandle(file);
  DeleteFileW(placeholder);
  // A short write counts as a failure: the partial file goes and the path stays empty.
  if (wrote && written == size) {
    music_file_path = path;
  } else {
    DeleteFileW(path.c_str());
  }
}

void StartMusic() {
  if (music_file_path.empty()) return;
  const std::wstring quoted = L"open \"" + music_file_path + L"\"";
  // If the mpegvideo device is refused, the second command lets MCI choose one by the file's
  // extension.
  if (!SendMusicCommand(quoted + L" type mpegvideo alias bgmusic")) {
    SendMusicCommand(quoted + L" alias bgmusic");
  }
  // MCI volume runs from 0 to 1000, so 25 percent is sent as 250.
  SendMusicCommand(L"setaudio bgmusic volume to " +
                   std::to_wstring(std::clamp(kMusicVolumePercent, 0, 100) * 10));
  SendMusicCommand(L"play bgmusic repeat");
}

std::wstring& MusicFilePath() { return music_file_path; }

}  // namespace launcher
