// The start-up repair of tarnwell.toml: the later copies of repeated keys
// dropped and the missing settings added, every other byte kept.
#include "core/settings_toml_repair.h"

#include <optional>
#include <string>

#include "core/settings_file.h"
#include "core/settings_schema.h"
#include "core/settings_toml_edit.h"
#include "core/settings_toml_sites.h"
#include "core/toml_lines.h"
#include "core/toml_value_forms.h"
#include "settings_file_limit.h"

namespace launcher {

RepairResult RepairSettingsTomlText(const std::string& text, std::string& repaired,
                                    BadTomlLine* bad_line) {
  if (SettingsSchema().empty()) BuildSettingsSchema();
  const TomlDocument document = ScanToml(text);
  const std::optional<BadTomlLine> refusal = GameTomlRefusal(text);
  const FileSettings file = ReadFileSettings(document, refusal.has_value(), nullptr);
  AddedKeys seeded;
  for (const SettingEntry& entry : SettingsSchema()) {
    if (IsLauncherIniSetting(entry.key) || file.Present(entry.key)) continue;
    if (const std::optional<std::string> written = FormatTomlValue(entry, false)) {
      seeded.lines += entry.key + " = " + *written + kEol;
    }
  }
  if (!refusal) {
    if (seeded.lines.empty()) return RepairResult::Unchanged;
    repaired = EditDocument(document, file, {}, seeded);
    // Grown past the size the game reads, the file would give the game none
    // of its values: it stays as the game reads it.
    if (repaired.size() > rex::kMaxSettingsFileBytes) return RepairResult::Unchanged;
    return RepairResult::Repaired;
  }
  // Dropping repeated keys may be all the game needs. Anything else the
  // repair would not mend, and adding to such a file would only bury the
  // player's text: it is left for the player (or the next save) to mend.
  if (file.has_duplicates) {
    repaired = EditDocument(document, file, {}, seeded);
    if (GameReadsToml(repaired) && repaired.size() <= rex::kMaxSettingsFileBytes) {
      return RepairResult::Repaired;
    }
  }
  if (bad_line != nullptr) *bad_line = *refusal;
  return RepairResult::NotToml;
}

RepairResult RepairSettingsToml(const std::filesystem::path& path, BadTomlLine* bad_line) {
  if (SettingsSchema().empty()) BuildSettingsSchema();
  std::string bytes;
  switch (ReadFileBytes(path, bytes)) {
    case FileReadResult::Missing:
      return RepairResult::NoFile;
    case FileReadResult::Unreadable:
      return RepairResult::Unreadable;
    case FileReadResult::TooLarge:
      return RepairResult::TooLarge;
    case FileReadResult::Loaded:
      break;
  }
  std::string content;
  const RepairResult result = RepairSettingsTomlText(bytes, content, bad_line);
  if (result != RepairResult::Repaired) return result;
  if (IsReadOnlyFile(path)) return RepairResult::ReadOnly;
  if (!WriteBackup(path, bytes) || !WriteFileAtomically(path, content)) {
    return RepairResult::WriteFailed;
  }
  return RepairResult::Repaired;
}

}  // namespace launcher
