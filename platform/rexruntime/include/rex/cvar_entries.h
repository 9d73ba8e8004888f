// Entries for a setting held in a host variable, with the registry's text rules
// for its type: what a source file hands to FlagRegistrar to declare a setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rex/cvar.h"

namespace rex::cvar {

FlagEntry MakeBoolFlagEntry(std::string_view name, std::string_view category,
                            std::string_view description, bool* value, bool default_value);
FlagEntry MakeInt32FlagEntry(std::string_view name, std::string_view category,
                             std::string_view description, std::int32_t* value,
                             std::int32_t default_value);
FlagEntry MakeDoubleFlagEntry(std::string_view name, std::string_view category,
                              std::string_view description, double* value, double default_value);
FlagEntry MakeStringFlagEntry(std::string_view name, std::string_view category,
                              std::string_view description, std::string& (*storage)(),
                              std::string_view default_value);

// A copy of a string setting's text, safe against a change made at the same time on another
// thread: the entries MakeStringFlagEntry makes store and print under the same lock.
std::string ReadStringFlag(std::string& (*storage)());

}  // namespace rex::cvar
