// Any bytes as tarnwell.toml: loading, the start-up repair and saves of the
// table, unchanged and changed. None may crash or overflow the stack, a save
// without changes must change no value the launcher reads, a saved change
// must read back, saving what was saved must give the same bytes, no save may
// make a key too deep for the game, a file the game reads must stay one it
// reads, and a save into a file it cannot read says where its reader stops.
// The launcher's verdict on a file is the game's reader's, and its scanner
// takes every file that reader takes.
#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/game_toml_reader.h"
#include "core/settings_schema.h"
#include "core/settings_toml.h"
#include "core/settings_toml_repair.h"
#include "core/settings_toml_save.h"
#include "core/toml_lines.h"
#include "toml_key_depth.h"

namespace {

using launcher::SaveResult;
using launcher::SaveStatus;

std::vector<std::string> Values() {
  std::vector<std::string> values;
  for (const launcher::SettingEntry& entry : launcher::SettingsSchema()) {
    values.push_back(entry.value);
  }
  return values;
}

// The table with its defaults again: the rows are built once, since building
// them for every load would be most of the work.
void ResetTable() {
  static const std::vector<std::string> defaults = [] {
    launcher::BuildSettingsSchema();
    return Values();
  }();
  std::vector<launcher::SettingEntry>& rows = launcher::SettingsSchema();
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].value = defaults[i];
}

std::vector<std::string> ValuesOf(const std::string& text) {
  ResetTable();
  launcher::LoadSettingsTomlText(text);
  return Values();
}

// The line at which the game's reader stops, or 0 when it reads the text:
// it refuses keys nested too deeply before it parses.
std::size_t GameRefusesAt(const std::string& text) {
  if (const std::optional<std::size_t> line = rex::LineOfTooDeepKey(text)) return *line;
  try {
    (void)toml::parse(text);
    return 0;
  } catch (const toml::parse_error& error) {
    return error.source().begin.line;
  }
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Whether the game reads the text; the launcher says the same, and a text
// the game reads is one whose every statement the scanner places.
bool GameReads(const std::string& text) {
  const std::size_t refused_at = GameRefusesAt(text);
  const std::optional<launcher::BadTomlLine> refusal = launcher::GameTomlRefusal(text);
  Check(refusal ? refusal->number == refused_at : refused_at == 0);
  if (refused_at == 0) Check(launcher::ScanToml(text).Understood());
  return refused_at == 0;
}

// The refusals a save of unchanged or valid values may give.
bool IsFileRefusal(const SaveResult& result) {
  return result.status == SaveStatus::NotText || result.status == SaveStatus::Utf16Text ||
         result.status == SaveStatus::UnclosedString || result.status == SaveStatus::KeysTooDeep;
}

// The names the launcher reads and writes.
bool IsLauncherName(std::string_view name) {
  return name == "game_data_root" || launcher::FindSetting(name) != nullptr;
}

// Whether the text was saved as a save should: nothing too deep for the
// game, readable where `game_reads` the text it came from, and else with
// the line the game's reader stops at; and saving it again, as loaded, gives
// the same bytes.
void CheckSaved(const SaveResult& result, const std::string& saved, bool game_reads) {
  Check(!rex::LineOfTooDeepKey(saved));
  const std::optional<launcher::BadTomlLine> refusal = launcher::GameTomlRefusal(saved);
  if (game_reads) Check(GameReads(saved));
  Check(result.game_refusal.has_value() == refusal.has_value());
  if (refusal) Check(result.game_refusal->number == refusal->number);
  ValuesOf(saved);
  std::string again;
  Check(launcher::SaveSettingsTomlText(&saved, again).saved() && again == saved);
}

// New values besides vsync, which is flipped: an integer, and a string with
// quotes, a "#" and a backslash.
const std::pair<const char*, const char*> kChanges[] = {
    {"window_width", "1234"},
    {"keybind_a", "Q \"#1\" \\ E"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool game_reads = GameReads(text);
  const std::vector<std::string> loaded = ValuesOf(text);

  // Saving what was loaded.
  std::string saved;
  const SaveResult unchanged = launcher::SaveSettingsTomlText(&text, saved);
  Check(unchanged.saved() || IsFileRefusal(unchanged));
  if (unchanged.saved()) {
    Check(ValuesOf(saved) == loaded);
    CheckSaved(unchanged, saved, game_reads);
  }

  // Saving changed values.
  ValuesOf(text);
  launcher::SettingEntry* vsync = launcher::FindSetting("vsync");
  vsync->value = vsync->value == "true" ? "false" : "true";
  const std::string flipped = vsync->value;
  for (const auto& [key, value] : kChanges) launcher::FindSetting(key)->value = value;
  std::string changed;
  const SaveResult result = launcher::SaveSettingsTomlText(&text, changed);
  bool changed_key = result.key == "vsync";
  for (const auto& [key, value] : kChanges) changed_key = changed_key || result.key == key;
  // A name the launcher cannot write is one whose first value, to the game,
  // is a table, an array or a date; or, when the game gives it no value, a
  // table of settings at the top level, beside which no key of that name
  // can go.
  if (result.status == SaveStatus::NameTaken && game_reads) {
    const launcher::GameTomlReading game = launcher::ReadTomlAsTheGame(text, IsLauncherName);
    const auto found = game.settings.find(result.key);
    if (found != game.settings.end()) {
      Check(found->second.kind == launcher::GameTomlValue::Kind::Other);
    } else {
      Check(toml::parse(text).contains(result.key));
    }
  }
  Check(result.saved() || IsFileRefusal(result) ||
        (result.status == SaveStatus::NameTaken && changed_key));
  if (result.saved()) {
    std::vector<std::string> expected = loaded;
    const std::vector<launcher::SettingEntry>& rows = launcher::SettingsSchema();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].key == "vsync") expected[i] = flipped;
      for (const auto& [key, value] : kChanges) {
        if (rows[i].key == key) expected[i] = value;
      }
    }
    Check(ValuesOf(changed) == expected);
    CheckSaved(result, changed, game_reads);
  }

  // The start-up repair.
  std::string repaired;
  launcher::BadTomlLine bad_line;
  ResetTable();
  switch (launcher::RepairSettingsTomlText(text, repaired, &bad_line)) {
    case launcher::RepairResult::NotToml:
      Check(!game_reads);
      Check(bad_line.number == GameRefusesAt(text) &&
            bad_line.text.find('\n') == std::string::npos);
      break;
    case launcher::RepairResult::Repaired: {
      // A repair writes only what the game reads.
      Check(GameReads(repaired));
      Check(ValuesOf(repaired) == loaded);
      std::string twice;
      ResetTable();
      Check(launcher::RepairSettingsTomlText(repaired, twice, nullptr) ==
            launcher::RepairResult::Unchanged);
      break;
    }
    case launcher::RepairResult::Unchanged:
      Check(game_reads);
      break;
    default:
      break;
  }
  return 0;
}
