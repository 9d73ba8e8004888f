// The launcher's side of the game's settings file tarnwell.toml.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_file.h"
#include "core/settings_schema.h"

namespace launcher {

// Top-level statements of tarnwell.toml whose keys are no setting of the
// table, as read (a statement may span lines), in file order. Only a file
// written from scratch takes them from here; an existing file keeps them in
// place.
std::vector<std::string>& ExtraTomlLines();

// Reads the file into SettingsSchema (which the caller has built) and
// ExtraTomlLines. A setting is a key the game reads as one: at the top level
// or in any table but [log_levels] and arrays of tables. Where several tables
// hold it, the value the game ends up with is taken. Missing and Unreadable
// leave the rows unchanged.
FileReadResult LoadSettingsToml(const std::filesystem::path& path);

// Writes the table's values into the file. An existing file is edited: the
// values of settings that changed are replaced in place, missing settings are
// added at the top level, earlier copies of a key repeated in one table are
// dropped, and every other byte stays; the previous bytes go to
// "<path>.backup" first. A file that is not TOML is rewritten whole (the
// table, "game_data_root" and ExtraTomlLines) after the same backup. False
// when nothing was written (read-only, unreadable, backup or write failed);
// the caller shows kSaveErrorCaption and SaveErrorText.
bool SaveSettingsToml(const std::filesystem::path& path);

inline constexpr const char* kSaveErrorCaption = "TWLauncher \xE2\x80\x94 Save error";
// "Failed to write settings to:\n<path>\n\nCheck file permissions and disk space."
std::string SaveErrorText(const std::filesystem::path& path);

enum class RepairResult {
  NoFile,       // missing: nothing created
  Unreadable,   // exists but could not be read: left alone
  NotToml,      // lines that are no TOML statement: left alone
  Unchanged,    // every key present once: not written
  Repaired,     // duplicates removed and/or missing keys appended
  ReadOnly,     // a rewrite was needed but the file is read-only: left alone
  WriteFailed,  // a rewrite was needed but failed; the old file is intact
};

// Start-up repair: drops earlier copies of a key repeated in one table
// (keeping the last, the one the readers use) and adds every missing table
// key with its value at the top level; everything else stays byte for byte.
// The previous bytes go to "<path>.backup" first. Builds the table first when
// it is empty.
RepairResult RepairSettingsToml(const std::filesystem::path& path);

// The first value the launcher's reader sees for this key in file order (in
// any table), or none when the file or the key is missing.
std::optional<std::string> FirstTomlValue(const std::filesystem::path& path, std::string_view key);

// The text without leading and trailing space, tab, CR and LF.
std::string TrimSpace(std::string_view text);

// Optional sign, then digits with at most one '.', at least one character.
bool IsNumericText(std::string_view text);

// The value as it is written after " = " for this row (quoted and escaped,
// or a bare TOML number/boolean; a bare value the game could not parse is
// replaced by the row's default).
std::string FormatTomlValue(const SettingEntry& entry);

}  // namespace launcher
