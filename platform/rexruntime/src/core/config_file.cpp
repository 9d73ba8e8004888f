// The TOML settings file: every value reaches its setting as text.
#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/cvar_internal.h"
#include "core/internal_log.h"
#include "rex/cvar.h"
#include "rex/logging.h"
#include "settings_file_limit.h"
#include "toml_key_depth.h"
#include "toml_setting_values.h"

namespace rex {
namespace {

// The longest part of a broken line, or of a refused value, quoted back in the report of the file.
constexpr size_t kQuotedLineLength = 80;

// The 16-bit units of a file without a byte order mark whose bytes tell UTF-16 from UTF-8: a
// settings file's first lines are keys, which are ASCII.
constexpr size_t kUtf16UnitsLookedAt = 256;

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
  // A pipe would hold the start until something writes into it, and a device may never end.
  if (!ec && std::filesystem::exists(status) &&
      status.type() != std::filesystem::file_type::regular) {
    problem = fmt::format("Settings file {} is not a regular file", path.string());
    return std::nullopt;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxSettingsFileBytes) {
    problem = fmt::format("Settings file {} is {} bytes; a settings file may have at most {} MiB",
                          path.string(), size, kMaxSettingsFileBytes >> 20);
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
    return fmt::format("{}...", text.substr(0, kQuotedLineLength));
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

// The report of a line of the file, as the parser's errors are reported.
std::string LineProblem(const std::filesystem::path& path, std::string_view text, size_t line,
                        std::string_view what) {
  const std::string quoted = LineOf(text, line);
  return fmt::format("Settings file {}, line {}{}: {}", path.string(), line,
                     quoted.empty() ? std::string() : fmt::format(" \"{}\"", quoted), what);
}

// Whether the text is UTF-16 (what a common editor saves as "Unicode"): by its byte order mark,
// which no UTF-8 text starts with, or by the NUL byte that each ASCII character of it holds, the
// second of its two in little-endian order and the first in big-endian. A UTF-8 settings file
// holds no NUL at all.
bool IsUtf16(std::string_view text) {
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return true;
  const size_t units = std::min(text.size() / 2, kUtf16UnitsLookedAt);
  size_t little_endian_ascii = 0;
  size_t big_endian_ascii = 0;
  for (size_t i = 0; i < units; ++i) {
    const bool first_nul = text[2 * i] == '\0';
    const bool second_nul = text[2 * i + 1] == '\0';
    if (second_nul && !first_nul) ++little_endian_ascii;
    if (first_nul && !second_nul) ++big_endian_ascii;
  }
  return units > 0 && 2 * std::max(little_endian_ascii, big_endian_ascii) >= units;
}

std::optional<toml::table> ParseFile(const std::filesystem::path& path, std::string& problem) {
  std::optional<std::string> text = ReadText(path, problem);
  if (!text) return std::nullopt;
  // The parser would quote the first line back, NUL bytes and all, and name no cause.
  if (IsUtf16(*text)) {
    problem =
        fmt::format("Settings file {} is saved as UTF-16; the game reads UTF-8", path.string());
    return std::nullopt;
  }
  if (const std::optional<size_t> line = LineOfTooDeepKey(*text)) {
    problem = LineProblem(path, *text, *line,
                          fmt::format("keys nest deeper than {} levels", kMaxTomlKeyDepth));
    return std::nullopt;
  }
  try {
    return toml::parse(*text, path.string());
  } catch (const toml::parse_error& error) {
    problem = LineProblem(path, *text, error.source().begin.line, OneLine(error.description()));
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

// The kind of a value that no setting takes, for its refusal.
std::string_view KindOf(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date and time";
    default:
      return "a value";
  }
}

// What a setting of the type takes, for the refusal of a value of another kind.
std::string_view TypeWord(cvar::FlagType type) {
  switch (type) {
    case cvar::FlagType::kBool:
      return "a bool";
    case cvar::FlagType::kInt32:
      return "a whole number";
    case cvar::FlagType::kDouble:
      return "a number";
    case cvar::FlagType::kString:
      break;
  }
  return "text";
}

// The value as a setting would read it; a value that no setting reads as the file writes it, on
// one line and cut to kQuotedLineLength bytes.
std::string QuotedValue(const toml::node& node) {
  if (std::optional<std::string> text = ValueText(node)) return *std::move(text);
  std::ostringstream out;
  if (const toml::table* table = node.as_table()) {
    toml::table inline_table = *table;
    inline_table.is_inline(true);
    out << inline_table;
  } else {
    node.visit([&out](const auto& value) { out << value; });
  }
  std::string text = out.str();
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (text.size() > kQuotedLineLength) {
    return fmt::format("{}...", std::string_view(text).substr(0, kQuotedLineLength));
  }
  return text;
}

// Applies the file's values in the order the file has them. A setting the file gives twice
// (in two tables) keeps the first value, as the launcher shows and edits it.
void ApplyTable(const toml::table& table) {
  const std::vector<TomlSettingValue> values = SettingValuesInFileOrder(
      table, [](std::string_view name) { return cvar::TypeOf(name).has_value(); });
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TomlSettingValue& value = values[i];
    const std::optional<cvar::FlagType> type = cvar::TypeOf(value.name);
    std::optional<std::string> text = ValueText(*value.node);
    if (!type) {
      if (!text) {
        RuntimeLog(spdlog::level::warn,
                   "Settings file: {} has a value that is not text, a number "
                   "or a bool; ignored",
                   value.name);
      } else {
        cvar::ApplyConfigValue(value.name, *text);
      }
      continue;
    }
    if (value.first != i) {
      cvar::RejectConfigValue(
          value.name, QuotedValue(*value.node),
          fmt::format("line {} set it already", values[value.first].node->source().begin.line));
    } else if (!text) {
      cvar::RejectConfigValue(value.name, QuotedValue(*value.node),
                              fmt::format("{}, not {}", KindOf(*value.node), TypeWord(*type)));
    } else {
      cvar::ApplyConfigValue(value.name, *text);
    }
  }
}

}  // namespace

namespace cvar {

bool LoadConfig(const std::filesystem::path& path, std::string* problem) {
  const std::filesystem::file_time_type write_time = WriteTime(path);
  std::string found;
  std::optional<toml::table> table = ParseFile(path, found);
  if (table) {
    ApplyTable(*table);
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
      if (auto s = node.as_string()) {
        levels.emplace(std::string(key.str()), s->get());
      } else {
        RuntimeLog(spdlog::level::warn,
                   "Settings file: the log level of category {} in [{}] is {}, not text; ignored",
                   key.str(), kLogLevelsTable, QuotedValue(node));
      }
    }
  }
  return levels;
}

}  // namespace rex
