// The line-by-line reader of tarnwell.toml's lines that are no TOML
// statement: what a player meant by "key = value" on a line the game's
// reader refuses, as the launcher has always read such lines.
#include "core/toml_loose_line.h"

#include <algorithm>

#include "core/settings_file.h"
#include "core/toml_lines.h"
#include "core/toml_value_forms.h"

namespace launcher {
namespace {

// The name of a key as written before its "=" on a line that is no TOML
// statement: a quoted key ("vsync" or 'vsync') names the same setting as the
// bare one.
std::string KeyName(std::string_view written) {
  std::string key = TrimSpace(written);
  if (key.size() >= 2 && key.front() == '\'' && key.back() == '\'' &&
      key.find('\'', 1) == key.size() - 1) {
    return key.substr(1, key.size() - 2);
  }
  std::string decoded;
  if (key.size() >= 2 && key.front() == '"' && key.back() == '"' &&
      UnescapeTomlBasic(std::string_view(key).substr(1, key.size() - 2), decoded) &&
      decoded.find('"') == std::string::npos) {
    return decoded;
  }
  return key;
}

}  // namespace

std::string StripQuotePairs(std::string value) {
  while (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::optional<LooseLine> ReadLooseLine(std::string_view line) {
  // A statement of several lines holds a multi-line string: no setting line.
  if (line.find('\n') != std::string_view::npos) return std::nullopt;
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first == line.size() || line[first] == '#' || line[first] == '[') return std::nullopt;
  const std::size_t equals = line.find('=', first);
  if (equals == std::string_view::npos) return std::nullopt;
  LooseLine loose;
  loose.key = KeyName(line.substr(first, equals - first));
  std::size_t begin = equals + 1;
  std::size_t end = std::min(line.find('#', begin), line.size());
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  loose.value_begin = begin;
  loose.value_end = end;
  loose.value = StripQuotePairs(std::string(line.substr(begin, end - begin)));
  return loose;
}

std::string WithoutLineEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace launcher
