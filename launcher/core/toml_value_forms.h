// How the launcher writes a setting's value into tarnwell.toml: a TOML basic
// string, or a bare number or boolean that the game's reader takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/settings_schema.h"

namespace launcher {

// The text between double quotes, escaped as a TOML basic string.
std::string QuoteBasic(std::string_view value);

// The value as it is written after " = " for this row (quoted and escaped,
// or a bare TOML number or boolean), or none when the row's value must go
// out bare but is no TOML value of its type ("abc" for an Int). With
// `append_point`, a Float written without a point or an exponent gets ".0".
std::optional<std::string> FormatTomlValue(const SettingEntry& entry, bool append_point = true);

// The text without leading and trailing space, tab, CR and LF.
std::string TrimSpace(std::string_view text);

// Optional sign, then digits with at most one '.', at least one character.
bool IsNumericText(std::string_view text);

}  // namespace launcher
