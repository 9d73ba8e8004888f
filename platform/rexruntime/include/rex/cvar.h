// The settings registry: every setting of the process, set from the command line, the
// environment, the settings file and later changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rex::cvar {

enum class FlagType : uint32_t {
  kBool = 0,
  kInt32 = 1,
  kDouble = 5,
  kString = 6,
};

// How a change takes effect; the registry only records it for the settings dialog.
enum class Lifecycle : uint32_t {
  kRequiresRestart = 0,
  kHotReload = 1,
};

// Where a setting's current value came from; a later source of lower rank does not replace it.
enum class FlagSource : uint32_t {
  kDefault = 0,
  kConfigFile = 1,
  kEnvironment = 2,
  kCommandLine = 3,
  kRuntime = 4,  // SetFlagByName, for example from the settings dialog
};

struct FlagEntry {
  std::string name;
  FlagType type = FlagType::kString;
  std::string category;
  std::string description;
  // Stores a new value from text; false = rejected, value unchanged.
  std::function<bool(std::string_view)> parse;
  std::function<std::string()> to_string;
  // Called after the registry changed the value, with the new text.
  std::function<void(std::string_view)> on_change;
  Lifecycle lifecycle = Lifecycle::kHotReload;
  std::optional<double> min;
  std::optional<double> max;
  std::vector<std::string> options;
  // Extra acceptance test run before parse when set; false rejects the text.
  std::function<bool(std::string_view)> validate;
  std::string default_value;
  uint8_t flags = 0;
  uint32_t order = 0;
};

// Registers the entry under its name; none when the name is empty or already registered.
std::optional<uint64_t> RegisterFlag(FlagEntry&& entry);
// Removes the setting; false when it was not registered.
bool UnregisterFlag(std::string_view name);

// File-scope registration object of one setting.
class FlagRegistrar {
 public:
  explicit FlagRegistrar(FlagEntry&& entry);
  FlagRegistrar(FlagRegistrar&& other) noexcept;
  FlagRegistrar& operator=(FlagRegistrar&&) = delete;
  FlagRegistrar(const FlagRegistrar&) = delete;
  FlagRegistrar& operator=(const FlagRegistrar&) = delete;
  ~FlagRegistrar();

  FlagRegistrar&& lifecycle(Lifecycle value) &&;
  // Values outside [minimum, maximum] are rejected.
  FlagRegistrar&& range(double minimum, double maximum) &&;

  const std::string& name() const { return name_; }

 private:
  // Runs fn on the registered entry; nothing when this registrar registered nothing.
  void apply_(const std::function<void(FlagEntry&)>& fn);

  std::string name_;
};

// Applies "--name value" and "--name=value" arguments (argv[0] is the program) and returns the
// positional arguments; "--" ends the flags. The word after a flag (one not starting with "--")
// is its value, for a bool too; a bool flag given alone (last, or before another flag) means
// "true".
std::vector<std::string> Init(int argc, const char* const* argv);

// Applies REX_<NAME> environment variables (the name upper-cased) to settings that the command
// line did not set.
void ApplyEnvironment();

// Logs the refusals of command-line and environment values, which wait until the sources below
// them (the environment, the settings file) are applied, so that each names the value that
// really stays. Call it once the settings file is loaded, or known to be absent.
void ReportPendingRefusals();

// Applies a TOML settings file: a key at the top level or in any table (tables are categories)
// names a setting; settings set on the command line or in the environment keep those values.
// False when the file cannot be read or parsed: then no value of it is applied, and what is
// wrong (a sentence naming the file, and the line for a syntax error) is logged, or handed to
// the caller in `problem` when that is given.
bool LoadConfig(const std::filesystem::path& path, std::string* problem = nullptr);

// Sets a setting from text at run time (source kRuntime); false when unknown or rejected.
bool SetFlagByName(std::string_view name, std::string_view value);

// Called with the new text after every change of the named setting; returns an id for
// UnregisterChangeCallback.
uint64_t RegisterChangeCallback(std::string_view name, std::function<void(std::string_view)> fn);
void UnregisterChangeCallback(uint64_t id);

// The current value as its text callback gives it; empty for an unknown name.
std::string GetFlagByName(std::string_view name);
// True when the setting holds a value other than its default.
bool HasNonDefaultValue(std::string_view name);
// Where the setting's value came from; none for an unknown name.
std::optional<FlagSource> GetFlagSource(std::string_view name);

// Every registered entry, in name order; the callback must not register or unregister.
void VisitFlags(const std::function<void(const FlagEntry&)>& fn);

// The text rules every setting follows; a text that is not wholly of the type's form is
// refused (false) and leaves `out` as it was.
// Bool: "1", "yes", "true" and "0", "no", "false", exactly.
bool ParseFlagBool(std::string_view text, bool& out);
// 32-bit integer: decimal with an optional "-", or "0x" and up to 32 bits of hexadecimal digits
// (stored as those bits).
bool ParseFlagInt32(std::string_view text, int32_t& out);
bool ParseFlagDouble(std::string_view text, double& out);
std::string FlagDoubleText(double value);

}  // namespace rex::cvar
