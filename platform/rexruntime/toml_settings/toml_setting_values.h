// The values of a parsed settings file in the order the game applies them. The game takes the
// first value of each setting in the file and refuses the later ones; the launcher reads and
// edits the same value through this function, so that its dialog shows what the game uses.
#pragma once

#include <toml++/toml.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace rex {

// The top-level table whose keys are log categories, not settings.
inline constexpr std::string_view kLogLevelsTable = "log_levels";

// One value of the file for the setting (or unknown key) `name`.
struct TomlSettingValue {
  std::string_view name;  // a key of the parsed table: valid as long as the table
  const toml::node* node;
  // The index, in the list, of the first value of the same name in file order: the value the
  // game applies. This value's own index when it is that value.
  std::size_t first;
};

// Every value of the table and of the tables in it (the settings' categories), in file order. A
// table whose name is a setting's is that setting's (wrong) value, not a category, and the
// top-level [log_levels] is skipped; an array, of tables too, is one value.
std::vector<TomlSettingValue> SettingValuesInFileOrder(
    const toml::table& table, const std::function<bool(std::string_view)>& is_setting);

}  // namespace rex
