/*
 * Asks Windows for the temporary folder, turning a failure or an overlong path into empty.
 */
#include "temp_folder.h"

#include <windows.h>

namespace launcher {

std::wstring TemporaryFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(buffer, length);
}

}  // namespace launcher
