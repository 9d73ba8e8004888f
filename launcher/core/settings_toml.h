// The launcher's side of the game's settings file tarnwell.toml.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// ExtraTomlLines. A setting takes the value the game takes: its first in
// file order, at the top level or in any table but [log_levels], arrays of
// tables and tables named for a setting. Where the game cannot read the
// file, the first such value that the launcher's reader finds. Missing and
// Unreadable leave the rows unchanged.
FileReadResult LoadSettingsToml(const std::filesystem::path& path);
// The same on the file's bytes.
void LoadSettingsTomlText(std::string text);

enum class SaveStatus {
  Saved,            // written, or the file already held the table's values
  WriteFailed,      // unreadable, read-only, or the backup or the write failed
  UnreadableValue,  // a value to be written is none the game reads for its row
  OutOfRange,       // a value to be written lies outside its row's range
  NameTaken,        // a changed row's name is a table (or an array) in the file
  NotText,          // the file holds NUL bytes (binary), no UTF-8 text
  Utf16Text,        // the file is saved as UTF-16
  UnclosedString,   // a change falls after a multi-line string that is never closed
  KeysTooDeep,      // the game cannot read the file: keys nest deeper than it reads
  NotReadBack,      // the game would not read the edited file with the table's values
};

// What a save did; nothing was written unless the status is Saved.
struct SaveResult {
  SaveStatus status = SaveStatus::Saved;
  // UnreadableValue, OutOfRange, NameTaken, and NotReadBack of one setting:
  // the row's key.
  std::string key;
  // UnclosedString: the line that opens the string; KeysTooDeep: the first
  // line with too deep a key; NotReadBack of the whole file: the line at
  // which the game's reader would stop (from 1).
  std::size_t line = 0;
  // Saved into a file that the game still cannot read: where its reader
  // stops, so that the player can be told the game will run on defaults.
  std::optional<BadTomlLine> game_refusal;

  bool saved() const { return status == SaveStatus::Saved; }
};

// A save that wrote nothing, and why.
inline SaveResult SaveRefusal(SaveStatus status, std::string key = {}, std::size_t line = 0) {
  SaveResult result;
  result.status = status;
  result.key = std::move(key);
  result.line = line;
  return result;
}

// Writes the table's values into the file. A missing file is written whole:
// the table, "game_data_root" and ExtraTomlLines. An existing one is edited
// in place, whatever else it holds (comments, tables, unknown keys, lines
// that are not TOML): only the value the game reads of each setting that
// changed is replaced, missing settings are added at the top level, and
// when the game could read the edited file but for repeated keys, their
// later copies are dropped; every other byte stays.
// Every value written is first read with the game's reader, which must take
// it as a value of its row's type within the row's range; and when the game
// could read the file before, the edited text must give it the table's
// values, or nothing is written. A changed value is never replaced by a
// default. The previous bytes go to "<path>.backup" first.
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

// Start-up repair: drops later copies of a key repeated in one table
// (keeping the first, the one the readers use) and adds every missing table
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
