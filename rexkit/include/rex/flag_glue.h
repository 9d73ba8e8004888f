// Declaring a setting in the source file that uses it: the value variable
// and a file-scope registrar that keeps the setting registered until exit.
//
//   REX_FLAG_BOOL(tw_example, false, "TW1", "What it does");
//   REX_FLAG_DOUBLE(tw_ratio, 0.5, "TW1", "What it does", .range(0.1, 1.0));
//
// Optional trailing builders (.range, .lifecycle) apply in source order. The
// value is read directly: FLAGS_<name>, or FLAGS_<name>_storage_() for text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rex/cvar.h"
#include "rex/cvar_entries.h"

#define REX_FLAG_BOOL(name, default_value, category, description, ...)                            \
  bool FLAGS_##name = default_value;                                                              \
  static ::rex::cvar::FlagRegistrar FLAGS_##name##_registrar_ = ::rex::cvar::FlagRegistrar(       \
      ::rex::cvar::MakeBoolFlagEntry(#name, category, description, &FLAGS_##name, default_value)) \
      __VA_ARGS__

#define REX_FLAG_INT32(name, default_value, category, description, ...)                            \
  std::int32_t FLAGS_##name = default_value;                                                       \
  static ::rex::cvar::FlagRegistrar FLAGS_##name##_registrar_ = ::rex::cvar::FlagRegistrar(        \
      ::rex::cvar::MakeInt32FlagEntry(#name, category, description, &FLAGS_##name, default_value)) \
      __VA_ARGS__

#define REX_FLAG_DOUBLE(name, default_value, category, description, ...) \
  double FLAGS_##name = default_value;                                   \
  static ::rex::cvar::FlagRegistrar FLAGS_##name##_registrar_ =          \
      ::rex::cvar::FlagRegistrar(::rex::cvar::MakeDoubleFlagEntry(       \
          #name, category, description, &FLAGS_##name, default_value)) __VA_ARGS__

#define REX_FLAG_STRING(name, default_value, category, description, ...) \
  std::string& FLAGS_##name##_storage_() {                               \
    static std::string value = default_value;                            \
    return value;                                                        \
  }                                                                      \
  static ::rex::cvar::FlagRegistrar FLAGS_##name##_registrar_ =          \
      ::rex::cvar::FlagRegistrar(::rex::cvar::MakeStringFlagEntry(       \
          #name, category, description, &FLAGS_##name##_storage_, default_value)) __VA_ARGS__
