// The update archive on Windows: opening it, the checks made before anything
// is staged, and its extraction into the staging folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/update_plan.h"
#include "core/update_space.h"
#include "core/zip_reader.h"

namespace launcher {

// An archive opened for reading; the file stays open while it lives.
struct UpdateArchive {
  UpdateArchive() = default;
  ~UpdateArchive();
  UpdateArchive(const UpdateArchive&) = delete;
  UpdateArchive& operator=(const UpdateArchive&) = delete;

  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t size = 0;  // of the archive file, in bytes
  ZipArchive zip;     // reads through `file`
};

// Opens the archive and reads its directory; `error` says why it cannot.
bool OpenUpdateArchive(const std::wstring& path, UpdateArchive& archive, std::wstring& error);

// A refusal naming two entries that name one file as Windows resolves names
// (case, trailing dots and blanks, short 8.3 names), or a file and a folder.
UpdateRefusal FindRepeatedName(const ZipArchive& archive);

// The root folder, free space and cluster size of the drive that holds the
// folder, which must exist; a refusal when the system cannot say.
UpdateRefusal QueryDriveSpace(const std::wstring& folder, DriveSpace& drive);

// The staging folder in the temporary folder.
std::wstring StagingFolder(const std::wstring& temp_folder);

// Every check that the archive must pass before anything is staged, made by
// the helper and, before it hands the archive over, by the launcher: no
// unfinished update in the installation folder, names that are safe to write
// and short enough for the file calls, no name twice, an unpacked size within
// the bounds, and room for what the update writes on each drive. On the
// temporary folder's drive that is the staged archive and the backup of the
// player's files; on the installation's drive the new bytes of every file it
// installs (the old ones stay beside them until the update is finished) and
// the journal. `plan` is filled once the names pass.
UpdateRefusal CheckUpdateArchive(const UpdateArchive& archive, const std::wstring& temp_folder,
                                 const std::wstring& install_folder, UpdatePlan& plan);

// Extracts every entry under its planned name into the emptied staging folder.
bool ExtractZip(const UpdateArchive& archive, const UpdatePlan& plan,
                const std::wstring& staging_folder, std::wstring& error);

}  // namespace launcher
