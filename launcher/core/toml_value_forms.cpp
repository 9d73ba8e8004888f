// The forms in which the launcher writes a setting's value into tarnwell.toml.
#include "core/toml_value_forms.h"

#include <cstdio>

#include "core/settings_file.h"

namespace launcher {
namespace {

// Digits with single underscores between them; `leading_zero_ok` for exponents
// and fractions.
bool IsDigitRun(std::string_view text, bool leading_zero_ok) {
  if (text.empty() || text.front() == '_' || text.back() == '_') return false;
  // A lone "0" passes, but "007" and "0_1" are refused, because TOML allows no leading zero in a
  // decimal integer part.
  if (!leading_zero_ok && text.size() > 1 && text.front() == '0') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      // Reading one character ahead stays in range: the first check has already refused a run that
      // ends in an underscore.
      if (text[i + 1] == '_') return false;
    } else if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  return true;
}

// Drops one sign at most, so "+-5" leaves "-5", which the digit checks then refuse.
std::string_view WithoutSign(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return text;
}

// Hexadecimal, octal and binary integers take no sign; digits may be split
// by single underscores.
bool IsPrefixedInteger(std::string_view text) {
  // At least one digit must follow the prefix, which also makes front() and back() below valid to
  // call.
  if (text.size() < 3 || text[0] != '0') return false;
  const char base = text[1];
  const std::string_view digits = text.substr(2);
  if (base != 'x' && base != 'o' && base != 'b') return false;
  if (digits.front() == '_' || digits.back() == '_') return false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '_') {
      if (digits[i + 1] == '_') return false;
      continue;
    }
    const bool ok = base == 'x'
                        ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')
                    : base == 'o' ? c >= '0' && c <= '7'
                                  : c == '0' || c == '1';
    if (!ok) return false;
  }
  return true;
}

bool IsTomlInteger(std::string_view text) {
  // The prefixed check gets the text with its sign still on, so "-0x1F" fails both halves.
  return IsDigitRun(WithoutSign(text), false) || IsPrefixedInteger(text);
}

// Splits the text at the exponent, then at the point, and checks each part as a digit run.
// "6.02e-23" gives "6", "02" and, without its sign, "23". ".5" and "5." fail because one part is
// empty.
bool IsTomlFloat(std::string_view text) {
  text = WithoutSign(text);
  if (text == "inf" || text == "nan") return true;
  const std::size_t exponent_at = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, exponent_at);
  const std::size_t point = mantissa.find('.');
  if (!IsDigitRun(mantissa.substr(0, point), false)) return false;
  if (point != std::string_view::npos && !IsDigitRun(mantissa.substr(point + 1), true)) {
    return false;
  }
  if (exponent_at != std::string_view::npos &&
      !IsDigitRun(WithoutSign(text.substr(exponent_at + 1)), true)) {
    return false;
  }
  // Digits with neither a point nor an exponent form an integer, so "5" is not a float here.
  return point != std::string_view::npos || exponent_at != std::string_view::npos;
}

bool IsTomlNumber(std::string_view text) { return IsTomlInteger(text) || IsTomlFloat(text); }

// The bare form of the value, or empty when the value must not go out bare.
std::string BareForm(const SettingEntry& entry, const std::string& value, bool append_point) {
  switch (entry.type) {
    case SettingType::Bool:
      return value == "true" || value == "false" ? value : std::string();
    case SettingType::Int:
      return IsTomlInteger(value) ? value : std::string();
    case SettingType::Float: {
      std::string text = value;
      const std::string_view magnitude = WithoutSign(text);
      // With append_point, "5" becomes "5.0". Text with a point or exponent, inf, nan and prefixed
      // integers stay as they are, since a suffix would turn a valid value such as "0x10" into an
      // invalid one.
      if (append_point && !text.empty() && text.find_first_of(".eE") == std::string::npos &&
          magnitude != "inf" && magnitude != "nan" && !IsPrefixedInteger(text)) {
        text += ".0";
      }
      return IsTomlNumber(text) ? text : std::string();
    }
    case SettingType::Choice:
      // Stricter than the IsNumericText test that sends a choice here: "007" passes that one but
      // comes back empty from this one.
      return IsTomlNumber(value) ? value : std::string();
    case SettingType::String:
      break;
  }
  return {};
}

// Decides by type alone, except for a choice, where numeric text goes bare and other text is
// quoted. Whether the bare text is valid TOML is left to BareForm.
bool WrittenBare(const SettingEntry& entry, const std::string& value) {
  switch (entry.type) {
    case SettingType::Bool:
    case SettingType::Int:
    case SettingType::Float:
      return true;
    case SettingType::Choice:
      return IsNumericText(value);
    case SettingType::String:
      break;
  }
  return false;
}

}  // namespace

// Uses only escapes that UnescapeTomlBasic accepts, so DecodeTomlValue gives the same bytes back.
std::string QuoteBasic(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    // Where char is signed, UTF-8 bytes above 0x7F are negative and would pass for control
    // characters in the range test below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  out += "\"";
  return out;
}

// Gives nullopt when the type calls for a bare value but the text is not valid as one, as with an
// empty Int. An empty String still gives a pair of quotes.
std::optional<std::string> FormatTomlValue(const SettingEntry& entry, bool append_point) {
  if (!WrittenBare(entry, entry.value)) return QuoteBasic(entry.value);
  std::string bare = BareForm(entry, entry.value, append_point);
  if (bare.empty()) return std::nullopt;
  return bare;
}

std::string TrimSpace(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

// Accepts an optional sign, digits and at most one point, with no exponent or underscores, so a
// choice of "1e5" is written quoted.
bool IsNumericText(std::string_view text) {
  text = WithoutSign(text);
  if (text.empty()) return false;
  bool seen_point = false;
  for (char c : text) {
    if (c == '.') {
      if (seen_point) return false;
      seen_point = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace launcher
