// What the settings file reader needs of the registry.
#pragma once

#include <string_view>

namespace rex::cvar {

// Applies a value read from the settings file; a rejected value is logged by the registry.
void ApplyConfigValue(std::string_view name, std::string_view text);

}  // namespace rex::cvar
