// The start-up repair of tarnwell.toml.
#pragma once

#include <filesystem>
#include <string>

#include "core/game_toml_reader.h"

namespace launcher {

enum class RepairResult {
  NoFile,       // missing: nothing created
  Unreadable,   // exists but could not be read: left alone
  TooLarge,     // larger than the game reads (rex::kMaxSettingsFileBytes): left alone
  NotToml,      // the game cannot read it, and the repair would not mend that: left alone
  Unchanged,    // every key present once, or the missing ones would make the file
                // larger than the game reads: not written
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

}  // namespace launcher
