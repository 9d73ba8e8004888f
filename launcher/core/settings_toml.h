// The launcher's side of the game's settings file tarnwell.toml.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_file.h"
#include "core/settings_schema.h"

namespace launcher {

// Lines of tarnwell.toml whose keys the table lacks, as read, in file order.
std::vector<std::string>& ExtraTomlLines();

// Reads the file into SettingsSchema (which the caller has built) and
// ExtraTomlLines. Missing and Unreadable leave the rows unchanged.
FileReadResult LoadSettingsToml(const std::filesystem::path& path);

// Writes the table, "game_data_root" and ExtraTomlLines, after a byte copy to
// "<path>.backup". Refuses to replace a file that exists but cannot be read.
// False when nothing was written; the caller shows SaveErrorCaption/Text.
bool SaveSettingsToml(const std::filesystem::path& path);

inline constexpr const char* kSaveErrorCaption = "TWLauncher \xE2\x80\x94 Save error";
// "Failed to write settings to:\n<path>\n\nCheck file permissions and disk space."
std::string SaveErrorText(const std::filesystem::path& path);

enum class RepairResult {
  NoFile,       // missing: nothing created
  Unreadable,   // exists but could not be read: left alone
  Unchanged,    // every key present once: not written
  Repaired,     // duplicates removed and/or missing keys appended
  WriteFailed,  // a rewrite was needed but failed; the old file is intact
};

// Start-up repair: drops earlier copies of duplicated keys (keeping the last,
// the one the readers use) and appends every missing table key with its
// value. Builds the table first when it is empty.
RepairResult RepairSettingsToml(const std::filesystem::path& path);

// The text without leading and trailing space, tab, CR and LF.
std::string TrimSpace(std::string_view text);

// Optional sign, then digits with at most one '.', at least one character.
bool IsNumericText(std::string_view text);

// The value as it is written after " = " for this row (quoted and escaped,
// or a bare TOML number/boolean; a bare value the game could not parse is
// replaced by the row's default).
std::string FormatTomlValue(const SettingEntry& entry);

}  // namespace launcher
