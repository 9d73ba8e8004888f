// The model of the game's settings reader in the tests: toml++ and the
// game's own choice of each setting's value (rex::SettingValuesInFileOrder,
// which the game calls) with the game's own list of settings, never the
// launcher's rule or its table.
#pragma once

#include <toml++/toml.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_setting_names.h"
#include "toml_setting_values.h"

namespace launcher::testing {

inline std::optional<toml::table> ParseToml(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// The names the game registers settings of: a table of such a name is that
// setting's value, any other a table of settings.
inline bool IsGameSetting(std::string_view name) { return tarnwell::IsGameSettingName(name); }

// The text the game's settings reader passes to a setting for a value (its
// numbers in decimal); none for a table, an array or a date.
inline std::optional<std::string> GameText(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  if (const auto* boolean = node.as_boolean()) return boolean->get() ? "true" : "false";
  if (const auto* integer = node.as_integer()) return std::to_string(integer->get());
  if (const auto* number = node.as_floating_point()) return std::to_string(number->get());
  return std::nullopt;
}

// The value the game's rule takes for each name of the file: the first in
// file order. A name whose first value is a table or an array gets none.
inline std::map<std::string, std::string> GameView(const toml::table& table) {
  std::map<std::string, std::string> view;
  const std::vector<rex::TomlSettingValue> values =
      rex::SettingValuesInFileOrder(table, IsGameSetting);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].first != i) continue;
    if (std::optional<std::string> text = GameText(*values[i].node)) {
      view[std::string(values[i].name)] = *std::move(text);
    }
  }
  return view;
}

// The same of a file's bytes; none when the game cannot read them.
inline std::optional<std::map<std::string, std::string>> GameViewOf(const std::string& text) {
  const std::optional<toml::table> table = ParseToml(text);
  if (!table) return std::nullopt;
  return GameView(*table);
}

}  // namespace launcher::testing
