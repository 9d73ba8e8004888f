// What an update archive installs: its safe entry names, the folder inside it
// that holds the release, and the files and folders that go into the
// installation, in the order the helper installs them. The launcher checks
// an archive with the same plan before it hands it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/update_space.h"
#include "core/zip_reader.h"

namespace launcher {

inline constexpr const char* kLauncherProgramName = "PlayTarnwell.exe";

// The player's settings files beside the programs: never taken from an
// archive, and backed up before an update.
inline constexpr const char* kBackedUpSettingsFiles[] = {"tarnwell.toml", "launcher.ini",
                                                         "tarnwell.toml.backup"};

// The longest name of one file or folder that Windows' file systems take, in
// UTF-16 units.
inline constexpr std::size_t kMaxNameUnits = 255;

// A folder of the release that is installed with everything beneath it.
struct ReleaseFolder {
  const char* relative;  // below the archive root and the installation, '/'-separated
  const char* log_name;  // in "copy: <name>/*"
  bool required;         // a failed copy ends the update
  const char* failed;    // log text of a failed optional copy
};

// One file of the release and where it goes.
struct PlannedFile {
  std::size_t entry = 0;  // index in the archive's entries
  std::string relative;   // below the installation folder, '/'-separated
  uint64_t size = 0;      // bytes
};

struct PlannedFolder {
  const ReleaseFolder* folder = nullptr;
  // Below the installation folder, parents first, beginning with the
  // folder's own parents and the folder itself.
  std::vector<std::string> folders;
  std::vector<PlannedFile> files;
};

struct UpdatePlan {
  // Each entry's name as SafeArchivePath gives it: where it is staged.
  std::vector<std::string> staged;
  std::string root;                   // the archive's folder that holds the release: "" or "Name/"
  std::vector<PlannedFile> programs;  // in install order, the launcher not among them
  std::vector<std::string> missing_programs;  // program files the archive lacks
  std::vector<PlannedFolder> folders;         // in install order
  std::optional<PlannedFile> launcher;        // installed last of all
};

// Plans the installation of the archive's entries. Refuses an archive with an
// entry name that is unsafe to write (SafeArchivePath) or holds a component
// longer than kMaxNameUnits, naming it. The root is the archive's top when
// PlayTarnwell.exe is there, else the first top-level folder (in archive
// order) that holds it, else the top. Names are matched to the release's
// files and folders without regard to ASCII case, as Windows matches them.
UpdateRefusal PlanUpdate(const std::vector<ZipEntry>& entries, UpdatePlan& plan);

// Every file of the plan in install order: programs, folders, launcher.
std::vector<const PlannedFile*> PlannedFiles(const UpdatePlan& plan);

}  // namespace launcher
