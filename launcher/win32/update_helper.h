// The update helper: the launcher started with --apply-update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace launcher {

// How long the helper waits for the launcher's process to end before it installs anyway.
inline constexpr uint32_t kLauncherExitWaitMs = 20000;

// Installs the archive into the folder once the launcher process has ended
// (no id, or 0, waits for nothing); the archive must have the SHA-256
// `expected_sha256` (hexadecimal). Returns the exit code: 0 success, 1
// aborted, 2 no temporary folder.
int ApplyUpdate(const std::wstring& archive_path, const std::wstring& install_folder,
                std::optional<uint32_t> launcher_process_id, const std::wstring& expected_sha256);

// One time-stamped line in the update's log; nothing while it has no path.
void UpdateLog(const std::wstring& line);
// Where UpdateLog appends; empty (as at program start) for nowhere.
void SetUpdateLogPath(const std::wstring& path);

// Starts the folder's PlayTarnwell.exe; a failure is not reported.
void RelaunchLauncher(const std::wstring& install_folder);

}  // namespace launcher
