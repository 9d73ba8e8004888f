/*
 * Flattens a parsed table in three steps: a recursive walk gathers the values, a stable sort puts
 * them in file order, and a last pass, which relies on that order, links each to the first of its
 * name.
 */
#include "toml_setting_values.h"

#include <algorithm>
#include <map>

namespace rex {
namespace {

void CollectValues(const toml::table& table, bool top_level,
                   const std::function<bool(std::string_view)>& is_setting,
                   std::vector<TomlSettingValue>& values) {
  for (const auto& [key, node] : table) {
    const std::string_view name = key.str();
    if (const toml::table* sub = node.as_table(); sub != nullptr && !is_setting(name)) {
      if (!(top_level && name == kLogLevelsTable)) CollectValues(*sub, false, is_setting, values);
      continue;
    }
    values.push_back({name, &node, 0});
  }
}

}  // namespace

std::vector<TomlSettingValue> SettingValuesInFileOrder(
    const toml::table& table, const std::function<bool(std::string_view)>& is_setting) {
  std::vector<TomlSettingValue> values;
  CollectValues(table, true, is_setting, values);
  // toml++ iterates a table by key, so the source position has to restore the file's order.
  std::stable_sort(values.begin(), values.end(),
                   [](const TomlSettingValue& a, const TomlSettingValue& b) {
                     return a.node->source().begin < b.node->source().begin;
                   });
  std::map<std::string_view, std::size_t> first_of_name;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // emplace keeps an earlier entry: names a, b, a get 0, 1, 0.
    values[i].first = first_of_name.emplace(values[i].name, i).first->second;
  }
  return values;
}

}  // namespace rex
