// The TOML settings file: every value reaches its setting as text.
#include <fmt/format.h>
#include <toml++/toml.h>

#include <optional>
#include <string>

#include "core/cvar_internal.h"
#include "core/internal_log.h"
#include "rex/cvar.h"
#include "rex/logging.h"

namespace rex {
namespace {

// The table ParseCategoryLevelsFromConfig reads; its keys are categories, not settings.
constexpr std::string_view kLogLevelsTable = "log_levels";

std::optional<std::string> ValueText(const toml::node& node) {
  if (auto s = node.as_string()) return s->get();
  if (auto b = node.as_boolean()) return b->get() ? "true" : "false";
  if (auto i = node.as_integer()) return std::to_string(i->get());
  if (auto f = node.as_floating_point()) return fmt::format("{}", f->get());
  return std::nullopt;
}

std::optional<toml::table> ParseFile(const std::filesystem::path& path) {
  try {
    return toml::parse_file(path.string());
  } catch (const toml::parse_error& error) {
    RuntimeLog(spdlog::level::err, "Settings file {}: {} (line {})", path.string(),
               error.description(), error.source().begin.line);
    return std::nullopt;
  }
}

void ApplyTable(const toml::table& table, std::string_view category) {
  for (const auto& [key, node] : table) {
    std::string_view name = key.str();
    if (const toml::table* sub = node.as_table()) {
      if (category.empty() && name == kLogLevelsTable) continue;
      ApplyTable(*sub, name);
      continue;
    }
    std::optional<std::string> text = ValueText(node);
    if (!text) {
      RuntimeLog(spdlog::level::warn,
                 "Settings file: {} has a value that is not text, a number "
                 "or a bool; ignored",
                 name);
      continue;
    }
    cvar::ApplyConfigValue(name, *text);
  }
}

}  // namespace

namespace cvar {

bool LoadConfig(const std::filesystem::path& path) {
  std::optional<toml::table> table = ParseFile(path);
  if (!table) return false;
  ApplyTable(*table, {});
  return true;
}

}  // namespace cvar

std::map<std::string, std::string> ParseCategoryLevelsFromConfig(
    const std::filesystem::path& path) {
  std::map<std::string, std::string> levels;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return levels;
  std::optional<toml::table> table = ParseFile(path);
  if (!table) return levels;
  if (const toml::table* sub = (*table)[kLogLevelsTable].as_table()) {
    for (const auto& [key, node] : *sub) {
      if (auto s = node.as_string()) levels.emplace(std::string(key.str()), s->get());
    }
  }
  return levels;
}

}  // namespace rex
