// What the settings file reader needs of the registry.
#pragma once

#include <optional>
#include <string_view>

#include "rex/cvar.h"

namespace rex::cvar {

// The type of the setting of that name; none when there is no such setting.
std::optional<FlagType> TypeOf(std::string_view name);

// Applies a value read from the settings file; a rejected value is logged by the registry.
void ApplyConfigValue(std::string_view name, std::string_view text);

// Refuses a value of the settings file for the setting `name`, with the registry's warning and
// `reason`; `text` is the value as the file has it. Nothing happens when there is no such setting.
void RejectConfigValue(std::string_view name, std::string_view text, std::string_view reason);

}  // namespace rex::cvar
