// The update helper: the launcher started with --apply-update.
#pragma once

#include <cstdint>
#include <string>

namespace launcher {

// Installs the archive into the folder once the launcher process has ended;
// returns the exit code (0 success, 1 aborted, 2 no temporary folder).
int ApplyUpdate(const std::wstring& archive_path, const std::wstring& install_folder,
                uint32_t launcher_process_id);

}  // namespace launcher
