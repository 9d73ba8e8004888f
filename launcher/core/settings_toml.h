// The load of the game's settings file tarnwell.toml into the settings table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_file.h"

namespace launcher {

// Top-level statements of tarnwell.toml whose keys are no setting of the
// table, as read (a statement may span lines), in file order. Only a file
// written from scratch takes them from here; an existing file keeps them in
// place.
std::vector<std::string>& ExtraTomlLines();

// Reads the file into SettingsSchema (which the caller has built) and
// ExtraTomlLines. A setting takes the value the game takes: its first in
// file order, at the top level or in any table but [log_levels], arrays of
// tables and tables named for a setting. Where the game cannot read the
// file, the first such value that the launcher's reader finds. Missing and
// Unreadable leave the rows unchanged.
FileReadResult LoadSettingsToml(const std::filesystem::path& path);
// The same on the file's bytes.
void LoadSettingsTomlText(std::string text);

// The first value the launcher's reader sees for this key in file order (in
// any table), or none when the file or the key is missing.
std::optional<std::string> FirstTomlValue(const std::filesystem::path& path, std::string_view key);

}  // namespace launcher
