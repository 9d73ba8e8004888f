// The launcher's side of the game's settings file tarnwell.toml.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_toml_reader.h"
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
// The same on the file's bytes.
void LoadSettingsTomlText(std::string text);

enum class SaveStatus {
  Saved,            // written, or the file already held the table's values
  WriteFailed,      // unreadable, read-only, or the backup or the write failed
  UnreadableValue,  // a value to be written is none the game reads for its row
  NameTaken,        // a changed row's name is a table (or an array) in the file
  NotText,          // the file holds zero bytes (UTF-16 or binary), no UTF-8 text
  UnclosedString,   // a change falls after a multi-line string that is never closed
  KeysTooDeep,      // the game cannot read the file: keys nest deeper than it reads
};

// What a save did; nothing was written unless the status is Saved.
struct SaveResult {
  SaveStatus status = SaveStatus::Saved;
  std::string key;  // UnreadableValue, NameTaken: the row's key
  // UnclosedString: the line that opens the string; KeysTooDeep: the first
  // line with too deep a key (from 1).
  std::size_t line = 0;

  bool saved() const { return status == SaveStatus::Saved; }
};

// Writes the table's values into the file. A missing file is written whole:
// the table, "game_data_root" and ExtraTomlLines. An existing one is edited
// in place, whatever else it holds (comments, tables, unknown keys, lines
// that are not TOML): only the values of settings that changed are replaced,
// missing settings are added at the top level, and when the game could read
// the edited file but for repeated keys, their earlier copies are dropped;
// every other byte stays.
// The previous bytes go to "<path>.backup" first. A value that changes must
// be one the game reads for its row: it is never replaced by a default.
// WriteFailed is shown as kSaveErrorCaption and SaveErrorText.
SaveResult SaveSettingsToml(const std::filesystem::path& path);
// The same on the file's bytes (null for a missing file): the bytes to write.
SaveResult SaveSettingsTomlText(const std::string* previous, std::string& content);

inline constexpr const char* kSaveErrorCaption = "TWLauncher \xE2\x80\x94 Save error";
// "Failed to write settings to:\n<path>\n\nCheck file permissions and disk space."
std::string SaveErrorText(const std::filesystem::path& path);

enum class RepairResult {
  NoFile,       // missing: nothing created
  Unreadable,   // exists but could not be read: left alone
  NotToml,      // the game cannot read it, and the repair would not mend that: left alone
  Unchanged,    // every key present once: not written
  Repaired,     // duplicates removed and/or missing keys added
  ReadOnly,     // a rewrite was needed but the file is read-only: left alone
  WriteFailed,  // a rewrite was needed but failed; the old file is intact
};

// Start-up repair: drops earlier copies of a key repeated in one table
// (keeping the last, the one the readers use) and adds every missing table
// key with its value at the top level; everything else stays byte for byte.
// A file the game cannot read is repaired only when dropping the repeated
// keys makes it one the game reads. The previous bytes go to "<path>.backup"
// first. Builds the table first when it is empty. For NotToml, `bad_line`
// (when given) gets the line the game's reader names.
RepairResult RepairSettingsToml(const std::filesystem::path& path, BadTomlLine* bad_line = nullptr);
// The same on the file's bytes: NotToml, Unchanged, or Repaired with the
// bytes to write in `repaired`.
RepairResult RepairSettingsTomlText(const std::string& text, std::string& repaired,
                                    BadTomlLine* bad_line = nullptr);

// The first value the launcher's reader sees for this key in file order (in
// any table), or none when the file or the key is missing.
std::optional<std::string> FirstTomlValue(const std::filesystem::path& path, std::string_view key);

// The text without leading and trailing space, tab, CR and LF.
std::string TrimSpace(std::string_view text);

// Optional sign, then digits with at most one '.', at least one character.
bool IsNumericText(std::string_view text);

// The value as it is written after " = " for this row (quoted and escaped,
// or a bare TOML number or boolean), or none when the row's value must go
// out bare but is no TOML value of its type ("abc" for an Int).
std::optional<std::string> FormatTomlValue(const SettingEntry& entry);

}  // namespace launcher
