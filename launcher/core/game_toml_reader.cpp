#include "core/game_toml_reader.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "core/toml_lines.h"
#include "game_setting_names.h"
#include "toml_key_depth.h"
#include "toml_setting_values.h"

namespace launcher {
namespace {

// The launcher's scanner stops where toml++ does, or a file the game reads
// would look broken to the launcher (or the other way round).
static_assert(kMaxTomlValueDepth == TOML_MAX_NESTED_VALUES);

// The line at which the game's reader stops (`number`, from 1, counting
// lines ended by LF), as the player sees it in an editor, which ends a line
// at a lone CR too; and what is wrong with it, where that has words. A lone
// CR is what toml++ stops at on its line (`parsed`), since it takes none.
BadTomlLine BadLine(std::string_view bytes, std::size_t number, bool parsed) {
  BadTomlLine line{number, {}, BadTomlReason::Syntax};
  if (Utf16TextOrder(bytes) != Utf16Order::None) line.reason = BadTomlReason::Utf16Text;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
  for (std::size_t at = 1; at < number; ++at) {
    const std::size_t feed = bytes.find('\n');
    if (feed == std::string_view::npos) return line;
    bytes.remove_prefix(feed + 1);
  }
  if (const std::size_t feed = bytes.find('\n'); feed != std::string_view::npos) {
    bytes = bytes.substr(0, feed + 1);  // the line and its LF
  }
  const std::size_t carriage_return = bytes.find('\r');
  line.text = std::string(bytes.substr(0, std::min(carriage_return, bytes.find('\n'))));
  const bool lone =
      carriage_return != std::string_view::npos && bytes.substr(carriage_return, 2) != "\r\n";
  if (parsed && lone && line.reason == BadTomlReason::Syntax) {
    line.reason = BadTomlReason::LoneCarriageReturn;
  }
  return line;
}

// The parsed table, or the line the game's reader names.
std::optional<toml::table> Parse(std::string_view bytes, std::optional<BadTomlLine>& refusal) {
  // The game scans for keys too deep for toml++ (whose recursion over them
  // overflows the stack) before it parses, and names the first such line.
  if (const std::optional<std::size_t> number = rex::LineOfTooDeepKey(bytes)) {
    refusal = BadLine(bytes, *number, false);
    return std::nullopt;
  }
  // Built with exceptions, as the game and the launcher are, toml++ throws
  // at a file it refuses; the error goes no further than here.
  try {
    return toml::parse(bytes);
  } catch (const toml::parse_error& error) {
    const std::size_t number = error.source().begin.line;
    refusal = BadLine(bytes, number, true);
    return std::nullopt;
  }
}

GameTomlValue ValueOf(const toml::node& node) {
  GameTomlValue value;
  value.line = node.source().begin.line;
  value.column = node.source().begin.column;
  if (const auto* text = node.as_string()) {
    value.kind = GameTomlValue::Kind::String;
    value.string = text->get();
  } else if (const auto* integer = node.as_integer()) {
    value.kind = GameTomlValue::Kind::Integer;
    value.integer = integer->get();
  } else if (const auto* number = node.as_floating_point()) {
    value.kind = GameTomlValue::Kind::Float;
    value.number = number->get();
  } else if (const auto* boolean = node.as_boolean()) {
    value.kind = GameTomlValue::Kind::Bool;
    value.boolean = boolean->get();
  }
  return value;
}

}  // namespace

std::optional<BadTomlLine> GameTomlRefusal(std::string_view bytes) {
  std::optional<BadTomlLine> refusal;
  Parse(bytes, refusal);
  return refusal;
}

bool GameReadsToml(std::string_view bytes) { return !GameTomlRefusal(bytes); }

bool GameTomlValue::SameValue(const GameTomlValue& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::String:
      return string == other.string;
    case Kind::Integer:
      return integer == other.integer;
    case Kind::Float:
      return number == other.number || (std::isnan(number) && std::isnan(other.number));
    case Kind::Bool:
      return boolean == other.boolean;
    case Kind::Other:
      break;
  }
  return true;
}

GameTomlReading ReadTomlAsTheGame(std::string_view bytes,
                                  const std::function<bool(std::string_view)>& wanted) {
  GameTomlReading reading;
  const std::optional<toml::table> table = Parse(bytes, reading.refusal);
  if (!table) return reading;
  const std::vector<rex::TomlSettingValue> values =
      rex::SettingValuesInFileOrder(*table, tarnwell::IsGameSettingName);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].first == i && wanted(values[i].name)) {
      reading.settings.emplace(std::string(values[i].name), ValueOf(*values[i].node));
    }
  }
  return reading;
}

}  // namespace launcher
