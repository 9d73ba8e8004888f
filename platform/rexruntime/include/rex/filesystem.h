// Folders of the process.
#pragma once

#include <filesystem>

namespace rex::filesystem {

// The folder that holds the running executable.
std::filesystem::path GetExecutableFolder();
// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share, else the working folder.
std::filesystem::path GetUserFolder();

}  // namespace rex::filesystem
