// The update archive on Windows: opening it, the checks made before anything
// is staged (names that Windows writes to one file, the unpacked size and the
// free space of the drives), and its extraction into the staging folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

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

// True when two entries name one file as Windows resolves names (case,
// trailing dots and blanks, short 8.3 names); `error` names both.
bool FindRepeatedName(const ZipArchive& archive, std::wstring& error);

// The root folder, free space and cluster size of the drive that holds the
// folder, which must exist; a refusal when the system cannot say.
UpdateRefusal QueryDriveSpace(const std::wstring& folder, DriveSpace& drive);

// Whether the archive may be staged in `staging_parent` (the folder that
// will hold the staging folder) and installed into `install_folder`: its
// unpacked size within the bounds, and room for all of it on both drives
// (once on each, twice when they are one).
UpdateRefusal CheckArchiveFits(const UpdateArchive& archive, const std::wstring& staging_parent,
                               const std::wstring& install_folder);

// Extracts every entry with a safe name into the emptied staging folder.
bool ExtractZip(const UpdateArchive& archive, const std::wstring& staging_folder,
                std::wstring& error);

}  // namespace launcher
