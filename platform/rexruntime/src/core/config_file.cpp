// The TOML settings file: every value reaches its setting as text.
#include <fmt/format.h>
#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "core/cvar_internal.h"
#include "core/internal_log.h"
#include "rex/cvar.h"
#include "rex/logging.h"

namespace rex {
namespace {

// The table ParseCategoryLevelsFromConfig reads; its keys are categories, not settings.
constexpr std::string_view kLogLevelsTable = "log_levels";

// The longest part of a broken line quoted back in the report of the file.
constexpr size_t kQuotedLineLength = 80;

std::optional<std::string> ValueText(const toml::node& node) {
  if (auto s = node.as_string()) return s->get();
  if (auto b = node.as_boolean()) return b->get() ? "true" : "false";
  if (auto i = node.as_integer()) {
    // A hexadecimal literal reaches the setting in the 0x form it was written in, which the
    // integer settings read as 32 bits (guest addresses).
    // (The number formats share two bits: binary 1, octal 2, hexadecimal 3.)
    constexpr auto kHex = toml::value_flags::format_as_hexadecimal;
    if ((i->flags() & kHex) == kHex) {
      return fmt::format("0x{:X}", i->get());
    }
    return std::to_string(i->get());
  }
  if (auto f = node.as_floating_point()) return fmt::format("{}", f->get());
  return std::nullopt;
}

// The settings file LoadConfig read last, kept for ParseCategoryLevelsFromConfig of the same
// file, so that the file is parsed, and each of its problems reported, once.
struct ReadConfig {
  std::filesystem::path path;
  std::filesystem::file_time_type write_time;
  std::optional<toml::table> table;  // none when it could not be read or parsed
};

std::mutex read_config_mutex;
std::optional<ReadConfig> read_config;

// The file's text; none when it is not a file or cannot be read, with `problem` saying so.
std::optional<std::string> ReadText(const std::filesystem::path& path, std::string& problem) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!ec && status.type() == std::filesystem::file_type::directory) {
    problem = fmt::format("Settings file {} is a folder, not a file", path.string());
    return std::nullopt;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    const int error = errno;
    problem = fmt::format("Settings file {} cannot be read: {}", path.string(),
                          error != 0 ? std::strerror(error) : "read error");
    return std::nullopt;
  }
  return text;
}

// Line `number` (from 1) of the text without its line break and surrounding blanks, cut to
// kQuotedLineLength bytes.
std::string LineOf(std::string_view text, size_t number) {
  for (size_t line = 1; line < number; ++line) {
    const size_t feed = text.find('\n');
    if (feed == std::string_view::npos) return {};
    text.remove_prefix(feed + 1);
  }
  text = text.substr(0, text.find('\n'));
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
  if (text.size() > kQuotedLineLength) {
    return std::string(text.substr(0, kQuotedLineLength)) + "...";
  }
  return std::string(text);
}

// The parser's description on one line (it may quote a line break) without a closing stop.
std::string OneLine(std::string_view description) {
  std::string line;
  for (char c : description) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

std::optional<toml::table> ParseFile(const std::filesystem::path& path, std::string& problem) {
  std::optional<std::string> text = ReadText(path, problem);
  if (!text) return std::nullopt;
  try {
    return toml::parse(*text, path.string());
  } catch (const toml::parse_error& error) {
    const size_t line = error.source().begin.line;
    const std::string quoted = LineOf(*text, line);
    problem =
        fmt::format("Settings file {}, line {}{}: {}", path.string(), line,
                    quoted.empty() ? "" : " \"" + quoted + "\"", OneLine(error.description()));
    return std::nullopt;
  }
}

// The log line of a settings file that no caller reports itself.
void ReportProblem(const std::string& problem) {
  RuntimeLog(spdlog::level::err, "{}; it is not read", problem);
}

std::filesystem::file_time_type WriteTime(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::last_write_time(path, ec);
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

bool LoadConfig(const std::filesystem::path& path, std::string* problem) {
  const std::filesystem::file_time_type write_time = WriteTime(path);
  std::string found;
  std::optional<toml::table> table = ParseFile(path, found);
  if (table) {
    ApplyTable(*table, {});
  } else if (problem != nullptr) {
    *problem = found;
  } else {
    ReportProblem(found);
  }
  const bool loaded = table.has_value();
  std::lock_guard lock(read_config_mutex);
  read_config = ReadConfig{path, write_time, std::move(table)};
  return loaded;
}

}  // namespace cvar

std::map<std::string, std::string> ParseCategoryLevelsFromConfig(
    const std::filesystem::path& path) {
  std::map<std::string, std::string> levels;
  std::optional<toml::table> table;
  {
    std::lock_guard lock(read_config_mutex);
    if (read_config && read_config->path == path && read_config->write_time == WriteTime(path)) {
      if (!read_config->table) return levels;
      table = read_config->table;
    }
  }
  if (!table) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return levels;
    std::string problem;
    table = ParseFile(path, problem);
    if (!table) {
      ReportProblem(problem);
      return levels;
    }
  }
  if (const toml::table* sub = (*table)[kLogLevelsTable].as_table()) {
    for (const auto& [key, node] : *sub) {
      if (auto s = node.as_string()) levels.emplace(std::string(key.str()), s->get());
    }
  }
  return levels;
}

}  // namespace rex
