// The load of tarnwell.toml into the settings table.
//
// The file is any TOML that players and other tools write: tables, arrays of
// tables, multi-line strings and arrays, quoted and dotted keys, a byte-order
// mark, LF or CR LF. The launcher sees it the way the game does (a setting is
// a key in any table but [log_levels] and arrays of tables); its writers
// (settings_toml_save, settings_toml_repair) edit it line by line, changing
// only the statements of the settings they own and keeping every other byte.
#include "core/settings_toml.h"

#include <utility>

#include "core/game_toml_reader.h"
#include "core/settings_schema.h"
#include "core/settings_toml_sites.h"
#include "core/toml_lines.h"
#include "core/toml_loose_line.h"
#include "process_reset.h"

namespace launcher {
namespace {

std::vector<std::string> g_extra_lines;
const tarnwell::ProcessStateReset reset_extra_lines([] { g_extra_lines.clear(); });

}  // namespace

std::vector<std::string>& ExtraTomlLines() { return g_extra_lines; }

void LoadSettingsTomlText(std::string text) {
  g_extra_lines.clear();
  const GameTomlReading game = ReadTomlAsTheGame(text, IsWrittenSetting);
  const TomlDocument document = ScanToml(std::move(text));
  const FileSettings file = ReadFileSettings(document, false, &game);
  for (const TomlStatement& statement : document.statements) {
    if (statement.kind != TomlStatementKind::KeyValue || statement.table) continue;
    // The table's rows write their own lines; a line that gives one of them an
    // array or a table is no row's, and stays.
    const std::string_view value = document.Value(statement);
    if (statement.key.size() == 1 && IsWrittenSetting(statement.key.front()) &&
        value.front() != '[' && value.front() != '{') {
      continue;
    }
    g_extra_lines.push_back(WithoutLineEnd(document.Text(statement)));
  }
  for (SettingEntry& entry : SettingsSchema()) {
    if (const SettingSite* site = file.Effective(entry.key)) entry.value = site->value;
  }
  for (SettingEntry& entry : SettingsSchema()) {
    if (entry.key == "monitor") entry.options = MonitorChoices(entry.value);
  }
}

FileReadResult LoadSettingsToml(const std::filesystem::path& path) {
  g_extra_lines.clear();
  std::string bytes;
  const FileReadResult result = ReadFileBytes(path, bytes);
  if (result == FileReadResult::Loaded) LoadSettingsTomlText(std::move(bytes));
  return result;
}

std::optional<std::string> FirstTomlValue(const std::filesystem::path& path, std::string_view key) {
  std::string bytes;
  if (ReadFileBytes(path, bytes) != FileReadResult::Loaded) return std::nullopt;
  const TomlDocument document = ScanToml(std::move(bytes));
  for (const TomlStatement& statement : document.statements) {
    if (statement.kind == TomlStatementKind::KeyValue && statement.key.back() == key) {
      return StripQuotePairs(DecodeTomlValue(document.Value(statement)));
    }
    if (statement.kind != TomlStatementKind::Invalid) continue;
    std::optional<LooseLine> loose = ReadLooseLine(WithoutLineEnd(document.Text(statement)));
    if (loose && loose->key == key) return std::move(loose->value);
  }
  return std::nullopt;
}

}  // namespace launcher
