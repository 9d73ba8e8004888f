/*
 * Stores the renderer's settings and builds the registry entries that read and change them. Each
 * numeric or boolean setting is one atomic, shared by its accessor and by the entry's parse and
 * to_string functions, so a value parsed by the registry is seen at the renderer's next load. The
 * one string setting sits behind a mutex instead. The entries keep references to the atomics, so
 * an atomic passed to a Make function must outlive its entry.
 */
#include "renderer_settings.h"

#include <algorithm>
#include <mutex>

namespace tw::native {
namespace {

// Constant-initialised, so every setting holds its default before the registry exists.
std::atomic<bool> no_alpha_test{false};
std::atomic<bool> alpha_7e3{true};
std::atomic<bool> texture_evict{true};
std::atomic<std::int32_t> texture_idle_seconds{60};
std::atomic<bool> resolve_alias{false};
std::atomic<bool> perf_threads{false};
std::atomic<std::int32_t> test_gpu_loss_frame{0};
std::atomic<bool> gpu_markers{false};
std::atomic<bool> gamma_ramp{false};
std::atomic<bool> edram_alias{true};
std::atomic<bool> resolve_7e3{true};
std::atomic<bool> dump_all{false};
std::atomic<std::int32_t> scale{1};
std::atomic<std::int32_t> dump_frame{0};

// The string is read and written only with the mutex beside it held.
struct DumpPs {
  std::mutex mutex;
  std::string value;
};

// Constructed on first use, also by the registry's callbacks.
DumpPs& DumpPsStorage() {
  static DumpPs storage;
  return storage;
}

rex::cvar::FlagEntry BaseEntry(std::string_view name, rex::cvar::FlagType type,
                               std::string_view description) {
  rex::cvar::FlagEntry entry;
  entry.name = name;
  entry.type = type;
  entry.category = "TW1";
  entry.description = description;
  entry.lifecycle = rex::cvar::Lifecycle::kHotReload;
  // Nothing is left to do on a change, since parse has already stored the new value where the
  // renderer reads it.
  entry.on_change = [](std::string_view) {};
  return entry;
}

}  // namespace

std::atomic<bool>& NoAlphaTestSetting() { return no_alpha_test; }
std::atomic<bool>& Alpha7e3Setting() { return alpha_7e3; }
std::atomic<bool>& TextureEvictSetting() { return texture_evict; }
std::atomic<std::int32_t>& TextureIdleSecondsSetting() { return texture_idle_seconds; }
std::atomic<bool>& ResolveAliasSetting() { return resolve_alias; }
std::atomic<bool>& PerfThreadsSetting() { return perf_threads; }
std::atomic<std::int32_t>& TestGpuLossFrameSetting() { return test_gpu_loss_frame; }
std::atomic<bool>& GpuMarkersSetting() { return gpu_markers; }
std::atomic<bool>& GammaRampSetting() { return gamma_ramp; }
std::atomic<bool>& EdramAliasSetting() { return edram_alias; }
std::atomic<bool>& Resolve7e3Setting() { return resolve_7e3; }
std::atomic<bool>& DumpAllSetting() { return dump_all; }
std::atomic<std::int32_t>& ScaleSetting() { return scale; }
std::atomic<std::int32_t>& DumpFrameSetting() { return dump_frame; }

// Returns a copy made under the lock, so the caller's string stays valid while parse replaces the
// stored one.
std::string DumpPsSetting() {
  DumpPs& storage = DumpPsStorage();
  std::lock_guard lock(storage.mutex);
  return storage.value;
}

// Clamping happens before the cast: -3 becomes 1, whereas casting first would wrap it to a huge
// number that clamps to 4. 3 stays 3 and 9 becomes 4.
std::uint32_t EffectiveScale(std::int32_t setting) {
  return static_cast<std::uint32_t>(std::clamp(setting, 1, 4));
}

rex::cvar::FlagEntry MakeBoolSettingEntry(std::string_view name, std::string_view description,
                                          std::atomic<bool>& value) {
  rex::cvar::FlagEntry entry = BaseEntry(name, rex::cvar::FlagType::kBool, description);
  // The default is whatever the atomic holds when the entry is built, so build it before anything
  // changes the setting.
  entry.default_value = value.load() ? "true" : "false";
  entry.parse = [&value](std::string_view text) {
    bool parsed = false;
    // Text that does not parse is refused and the current value stays.
    if (!rex::cvar::ParseFlagBool(text, parsed)) return false;
    value.store(parsed);
    return true;
  };
  entry.to_string = [&value] { return std::string(value.load() ? "true" : "false"); };
  return entry;
}

rex::cvar::FlagEntry MakeInt32SettingEntry(std::string_view name, std::string_view description,
                                           std::atomic<std::int32_t>& value) {
  rex::cvar::FlagEntry entry = BaseEntry(name, rex::cvar::FlagType::kInt32, description);
  entry.default_value = std::to_string(value.load());
  entry.parse = [&value](std::string_view text) {
    std::int32_t parsed = 0;
    if (!rex::cvar::ParseFlagInt32(text, parsed)) return false;
    value.store(parsed);
    return true;
  };
  entry.to_string = [&value] { return std::to_string(value.load()); };
  return entry;
}

rex::cvar::FlagEntry MakeDumpPsSettingEntry(std::string_view description) {
  rex::cvar::FlagEntry entry =
      BaseEntry("tw_native_dump_ps", rex::cvar::FlagType::kString, description);
  // Any text is accepted, the empty one too. It is copied into the stored string, so the view need
  // not outlive the call.
  entry.parse = [](std::string_view text) {
    DumpPs& storage = DumpPsStorage();
    std::lock_guard lock(storage.mutex);
    storage.value = text;
    return true;
  };
  entry.to_string = [] { return DumpPsSetting(); };
  return entry;
}

}  // namespace tw::native
