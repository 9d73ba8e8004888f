// The settings registry: entries by name, where each value came from, change callbacks.
#include "rex/cvar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/cvar_internal.h"
#include "core/internal_log.h"
#include "core/nul_escape.h"

namespace rex::cvar {
namespace {

// A value of the command line or the environment that was refused. A lower source applied
// later may still set the setting, so the refusal is logged once all of them are applied, with
// the value that then stays.
struct Refusal {
  std::string name;
  std::string text;
  FlagSource source;
  std::string reason;
};

struct Flag {
  FlagEntry entry;
  FlagSource source = FlagSource::kDefault;
};

struct ChangeCallback {
  uint64_t id;
  std::string name;
  std::function<void(std::string_view)> fn;
};

struct Registry {
  // Recursive: change callbacks may read settings while a change is being applied.
  std::recursive_mutex mutex;
  std::map<std::string, Flag, std::less<>> flags;
  std::vector<ChangeCallback> change_callbacks;
  std::vector<Refusal> pending_refusals;  // in the order they were made
  uint64_t next_id = 1;
};

// Never destroyed: registrars of other files unregister from it during exit.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

const char* SourceName(FlagSource source) {
  switch (source) {
    case FlagSource::kDefault:
      return "default";
    case FlagSource::kConfigFile:
      return "settings file";
    case FlagSource::kEnvironment:
      return "environment";
    case FlagSource::kCommandLine:
      return "command line";
    case FlagSource::kRuntime:
      return "runtime";
  }
  return "unknown";
}

bool IsNumeric(FlagType type) { return type == FlagType::kInt32 || type == FlagType::kDouble; }

// The numeric value of text as the setting's type reads it; none when it does not read.
std::optional<double> NumericValue(FlagType type, std::string_view text) {
  if (type == FlagType::kInt32) {
    int32_t value;
    if (ParseFlagInt32(text, value)) return value;
    return std::nullopt;
  }
  double value;
  if (ParseFlagDouble(text, value)) return value;
  return std::nullopt;
}

// What a text must be to be taken, by the setting's type.
std::string_view RejectionReason(FlagType type) {
  switch (type) {
    case FlagType::kBool:
      return "not one of true, false, yes, no, 1, 0";
    case FlagType::kInt32:
      return "not a 32-bit whole number, decimal or 0x hexadecimal";
    case FlagType::kDouble:
      return "not a number";
    case FlagType::kString:
      break;
  }
  return "not accepted";
}

enum class ApplyResult { kApplied, kRejected, kKept, kUnknown };

// Every refusal is the same warning, with what was wrong with the text.
void LogRejection(std::string_view name, std::string_view text, FlagSource source,
                  std::string_view reason, std::string_view kept) {
  RuntimeLog(spdlog::level::warn, "Setting {}: rejected value '{}' from the {} ({}); keeping '{}'",
             name, WithNulsEscaped(text), SourceName(source), reason, WithNulsEscaped(kept));
}

ApplyResult ApplyValue(std::string_view name, std::string_view text, FlagSource source) {
  Registry& reg = registry();
  std::string new_text;
  std::function<void(std::string_view)> entry_change;
  std::vector<std::function<void(std::string_view)>> callbacks;
  {
    std::lock_guard lock(reg.mutex);
    auto it = reg.flags.find(name);
    if (it == reg.flags.end()) return ApplyResult::kUnknown;
    Flag& flag = it->second;
    FlagEntry& entry = flag.entry;
    if (source != FlagSource::kRuntime && flag.source > source) {
      RuntimeLog(spdlog::level::debug, "Setting {}: {} value '{}' ignored; the {} set it", name,
                 SourceName(source), text, SourceName(flag.source));
      return ApplyResult::kKept;
    }
    std::string old_text = entry.to_string ? entry.to_string() : std::string();
    auto reject = [&](std::string_view reason) {
      if (source == FlagSource::kCommandLine || source == FlagSource::kEnvironment) {
        reg.pending_refusals.push_back(
            {std::string(name), std::string(text), source, std::string(reason)});
      } else {
        LogRejection(name, text, source, reason, old_text);
      }
      return ApplyResult::kRejected;
    };
    // Text settings reach C interfaces (paths, a plug-in's name), which would end the text at
    // the NUL and use what comes before it.
    if (entry.type == FlagType::kString && text.find('\0') != std::string_view::npos) {
      return reject("a NUL character, which no name or path may hold");
    }
    if (entry.validate && !entry.validate(text)) return reject(RejectionReason(entry.type));
    if (IsNumeric(entry.type) && (entry.min || entry.max)) {
      std::optional<double> value = NumericValue(entry.type, text);
      // Written so that NaN, which compares false with everything, counts as outside.
      if (value &&
          ((entry.min && !(*value >= *entry.min)) || (entry.max && !(*value <= *entry.max)))) {
        return reject(fmt::format("outside [{}, {}]", entry.min.value_or(-HUGE_VAL),
                                  entry.max.value_or(HUGE_VAL)));
      }
    }
    if (!entry.parse || !entry.parse(text)) return reject(RejectionReason(entry.type));
    flag.source = source;
    new_text = entry.to_string ? entry.to_string() : std::string(text);
    if (new_text == old_text) return ApplyResult::kApplied;
    entry_change = entry.on_change;
    for (const ChangeCallback& cb : reg.change_callbacks) {
      if (cb.name == name) callbacks.push_back(cb.fn);
    }
  }
  // Outside the lock: a callback may post to other threads that read settings.
  if (entry_change) entry_change(new_text);
  for (const auto& fn : callbacks) fn(new_text);
  return ApplyResult::kApplied;
}

bool StartsWithDashes(std::string_view text) { return text.starts_with("--"); }

// The whole text as a number of the type in `base` (a "-" only for a signed type, no blanks);
// false when any of it is not, or it does not fit.
template <typename Number>
bool ReadWholeNumber(std::string_view text, int base, Number& value) {
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  return error == std::errc() && stop == end;
}

}  // namespace

std::optional<FlagType> TypeOf(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.flags.find(name);
  if (it == reg.flags.end()) return std::nullopt;
  return it->second.entry.type;
}

std::optional<uint64_t> RegisterFlag(FlagEntry&& entry) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (entry.name.empty() || reg.flags.count(entry.name)) return std::nullopt;
  std::string name = entry.name;
  reg.flags.emplace(std::move(name), Flag{std::move(entry), FlagSource::kDefault});
  return reg.next_id++;
}

bool UnregisterFlag(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.flags.find(name);
  if (it == reg.flags.end()) return false;
  reg.flags.erase(it);
  return true;
}

FlagRegistrar::FlagRegistrar(FlagEntry&& entry) {
  std::string name = entry.name;
  if (RegisterFlag(std::move(entry))) name_ = std::move(name);
}

FlagRegistrar::FlagRegistrar(FlagRegistrar&& other) noexcept
    : name_(std::exchange(other.name_, {})) {}

FlagRegistrar::~FlagRegistrar() {
  if (!name_.empty()) UnregisterFlag(name_);
}

FlagRegistrar&& FlagRegistrar::lifecycle(Lifecycle value) && {
  apply_([value](FlagEntry& entry) { entry.lifecycle = value; });
  return std::move(*this);
}

FlagRegistrar&& FlagRegistrar::range(double minimum, double maximum) && {
  apply_([minimum, maximum](FlagEntry& entry) {
    entry.min = minimum;
    entry.max = maximum;
  });
  return std::move(*this);
}

void FlagRegistrar::apply_(const std::function<void(FlagEntry&)>& fn) {
  if (name_.empty()) return;
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.flags.find(name_);
  if (it != reg.flags.end()) fn(it->second.entry);
}

std::vector<std::string> Init(int argc, const char* const* argv) {
  std::vector<std::string> positional;
  bool flags_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (flags_ended || !StartsWithDashes(arg)) {
      positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      flags_ended = true;
      continue;
    }
    std::string_view body = arg.substr(2);
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    std::optional<FlagType> type = TypeOf(name);
    std::string value;
    bool took_next = false;
    if (eq != std::string_view::npos) {
      value = std::string(body.substr(eq + 1));
    } else if (i + 1 < argc && argv[i + 1] && !StartsWithDashes(argv[i + 1])) {
      // The word after a flag is its value, a bool's too: "--tw_60fps off" is a refused value,
      // not the bool alone and a stray word.
      value = argv[++i];
      took_next = true;
    } else if (type == FlagType::kBool) {
      // Alone (last, or before the next flag or "--"), a bool means true.
      value = "true";
    } else if (type) {
      RuntimeLog(spdlog::level::warn, "Command line: --{} needs a value", name);
      continue;
    }
    if (!type) {
      if (took_next) {
        RuntimeLog(spdlog::level::warn, "Command line: unknown setting --{}; it and '{}' ignored",
                   name, value);
      } else {
        RuntimeLog(spdlog::level::warn, "Command line: unknown setting --{}; ignored", name);
      }
      continue;
    }
    ApplyValue(name, value, FlagSource::kCommandLine);
  }
  return positional;
}

void ReportPendingRefusals() {
  std::vector<std::pair<Refusal, std::string>> reports;  // with the text that stays
  {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (Refusal& refusal : std::exchange(reg.pending_refusals, {})) {
      auto it = reg.flags.find(refusal.name);
      if (it == reg.flags.end()) continue;
      const FlagEntry& entry = it->second.entry;
      reports.emplace_back(std::move(refusal), entry.to_string ? entry.to_string() : std::string());
    }
  }
  for (const auto& [refusal, kept] : reports) {
    LogRejection(refusal.name, refusal.text, refusal.source, refusal.reason, kept);
  }
}

void ApplyEnvironment() {
  std::vector<std::string> names;
  {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (const auto& [name, flag] : reg.flags) names.push_back(name);
  }
  for (const std::string& name : names) {
    std::string variable = "REX_";
    for (char c : name) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* value = std::getenv(variable.c_str());
    if (value) ApplyValue(name, value, FlagSource::kEnvironment);
  }
}

bool SetFlagByName(std::string_view name, std::string_view value) {
  return ApplyValue(name, value, FlagSource::kRuntime) == ApplyResult::kApplied;
}

uint64_t RegisterChangeCallback(std::string_view name, std::function<void(std::string_view)> fn) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  uint64_t id = reg.next_id++;
  reg.change_callbacks.push_back({id, std::string(name), std::move(fn)});
  return id;
}

void UnregisterChangeCallback(uint64_t id) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  std::erase_if(reg.change_callbacks, [id](const ChangeCallback& cb) { return cb.id == id; });
}

std::string GetFlagByName(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.flags.find(name);
  if (it == reg.flags.end() || !it->second.entry.to_string) return {};
  return it->second.entry.to_string();
}

bool HasNonDefaultValue(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.flags.find(name);
  if (it == reg.flags.end() || !it->second.entry.to_string) return false;
  return it->second.entry.to_string() != it->second.entry.default_value;
}

std::optional<FlagSource> GetFlagSource(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.flags.find(name);
  if (it == reg.flags.end()) return std::nullopt;
  return it->second.source;
}

void VisitFlags(const std::function<void(const FlagEntry&)>& fn) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  for (const auto& [name, flag] : reg.flags) fn(flag.entry);
}

void ApplyConfigValue(std::string_view name, std::string_view text) {
  if (ApplyValue(name, text, FlagSource::kConfigFile) == ApplyResult::kUnknown) {
    RuntimeLog(spdlog::level::debug, "Settings file: no setting named {}", name);
  }
}

void RejectConfigValue(std::string_view name, std::string_view text, std::string_view reason) {
  Registry& reg = registry();
  std::string kept;
  {
    std::lock_guard lock(reg.mutex);
    auto it = reg.flags.find(name);
    if (it == reg.flags.end()) return;
    if (it->second.entry.to_string) kept = it->second.entry.to_string();
  }
  LogRejection(name, text, FlagSource::kConfigFile, reason, kept);
}

bool ParseFlagBool(std::string_view text, bool& out) {
  if (text == "1" || text == "yes" || text == "true") {
    out = true;
    return true;
  }
  if (text == "0" || text == "no" || text == "false") {
    out = false;
    return true;
  }
  return false;
}

bool ParseFlagInt32(std::string_view text, int32_t& out) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    // The form guest addresses are written in: the 32 bits as they are, so 0x83D7F688 is the
    // negative number that holds that address.
    uint32_t bits = 0;
    if (!ReadWholeNumber(text.substr(2), 16, bits)) return false;
    out = static_cast<int32_t>(bits);
    return true;
  }
  int32_t value = 0;
  if (!ReadWholeNumber(text, 10, value)) return false;
  out = value;
  return true;
}

bool ParseFlagDouble(std::string_view text, double& out) {
  if (text.empty()) return false;
  std::string copy(text);
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str() || end != copy.c_str() + copy.size()) return false;
  out = value;
  return true;
}

std::string FlagDoubleText(double value) { return fmt::format("{:f}", value); }

}  // namespace rex::cvar
