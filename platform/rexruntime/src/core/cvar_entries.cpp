/*
 * Builds registry records that tie a named setting to a variable the caller owns. Each maker fills
 * a common record, then adds a parser that writes text into the variable, a reader that turns its
 * present value into text, and the default as text. Parsers and readers hold the pointer or
 * accessor, not the value, so the variable must outlive the record. The default is only recorded,
 * not written to the variable. String settings share one mutex; the others take no lock here.
 */
#include "rex/cvar_entries.h"

#include <mutex>

namespace rex::cvar {
namespace {

// Every declaration starts from the same record: live-changeable, no range,
// no options, a change callback that does nothing.
FlagEntry BaseEntry(std::string_view name, FlagType type, std::string_view category,
                    std::string_view description) {
  FlagEntry entry;
  entry.name = std::string(name);
  entry.type = type;
  entry.category = std::string(category);
  entry.description = std::string(description);
  entry.on_change = [](std::string_view) {};
  entry.lifecycle = Lifecycle::kHotReload;
  return entry;
}

// Guards the text of every string setting: guest threads read some of them while the settings
// dialog or a change may replace them.
std::mutex& StringFlagMutex() {
  // Made on first use, so it is ready even when settings are registered during static
  // initialisation.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

FlagEntry MakeBoolFlagEntry(std::string_view name, std::string_view category,
                            std::string_view description, bool* value, bool default_value) {
  FlagEntry entry = BaseEntry(name, FlagType::kBool, category, description);
  entry.parse = [value](std::string_view text) { return ParseFlagBool(text, *value); };
  entry.to_string = [value] { return std::string(*value ? "true" : "false"); };
  entry.default_value = default_value ? "true" : "false";
  return entry;
}

FlagEntry MakeInt32FlagEntry(std::string_view name, std::string_view category,
                             std::string_view description, std::int32_t* value,
                             std::int32_t default_value) {
  FlagEntry entry = BaseEntry(name, FlagType::kInt32, category, description);
  entry.parse = [value](std::string_view text) { return ParseFlagInt32(text, *value); };
  entry.to_string = [value] { return std::to_string(*value); };
  entry.default_value = std::to_string(default_value);
  return entry;
}

FlagEntry MakeDoubleFlagEntry(std::string_view name, std::string_view category,
                              std::string_view description, double* value, double default_value) {
  FlagEntry entry = BaseEntry(name, FlagType::kDouble, category, description);
  entry.parse = [value](std::string_view text) { return ParseFlagDouble(text, *value); };
  entry.to_string = [value] { return FlagDoubleText(*value); };
  // Formatted by the same function as the current value, so an unchanged setting gives identical
  // text.
  entry.default_value = FlagDoubleText(default_value);
  return entry;
}

FlagEntry MakeStringFlagEntry(std::string_view name, std::string_view category,
                              std::string_view description, std::string& (*storage)(),
                              std::string_view default_value) {
  FlagEntry entry = BaseEntry(name, FlagType::kString, category, description);
  // Accepts any text, the empty one included. The accessor is called anew each time, under the
  // lock.
  entry.parse = [storage](std::string_view text) {
    std::lock_guard lock(StringFlagMutex());
    storage().assign(text);
    return true;
  };
  entry.to_string = [storage] { return ReadStringFlag(storage); };
  entry.default_value = std::string(default_value);
  return entry;
}

std::string ReadStringFlag(std::string& (*storage)()) {
  std::lock_guard lock(StringFlagMutex());
  // The returned copy is made before the lock is released, so the caller's string is unaffected by
  // later changes.
  return storage();
}

}  // namespace rex::cvar
