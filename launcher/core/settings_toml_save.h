// The save of the settings table into tarnwell.toml.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/game_toml_reader.h"

namespace launcher {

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
  TooLarge,         // the file is, or as saved would be, larger than the game reads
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
  // TooLarge: the size in bytes of the file, or of the file as it would be
  // saved (rex::kMaxSettingsFileBytes is the most the game reads).
  std::uintmax_t file_size = 0;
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

}  // namespace launcher
