// The Steam Deck preset and the native-renderer offer.
#include "core/first_run_presets.h"

#include "core/launcher_ini.h"
#include "core/settings_schema.h"
#include "core/settings_toml.h"
#include "core/settings_toml_save.h"

namespace launcher {
namespace {

constexpr const char* kDeckKey = "deck_preset_applied";
constexpr const char* kOfferKey = "launcher_native_offer_v2";
constexpr const char* kDeckAdapterNames[] = {"AMD Custom GPU 0405", "AMD Custom GPU 0932",
                                             "Van Gogh"};

// The table with the file's values; missing keys keep their defaults.
void LoadSettings(const FirstRunFiles& files) {
  if (SettingsSchema().empty()) BuildSettingsSchema();
  LoadSettingsToml(files.settings_toml);
}

bool Record(const FirstRunFiles& files, const char* key, const char* value) {
  LauncherIni()[key] = value;
  return WriteLauncherIni(files.launcher_ini);
}

// Saves the table into tarnwell.toml; a failure goes to `save` when given.
bool Save(const FirstRunFiles& files, SaveResult* save) {
  const SaveResult result = SaveSettingsToml(files.settings_toml);
  if (!result.saved() && save != nullptr) *save = result;
  return result.saved();
}

}  // namespace

bool SteamDeckVariableSaysDeck(std::wstring_view value) {
  return !value.empty() && value.size() < 8 && value.front() == L'1';
}

bool IsSteamDeckAdapter(std::string_view description) {
  for (const char* name : kDeckAdapterNames) {
    if (description.find(name) != std::string_view::npos) return true;
  }
  return false;
}

PresetStep ApplySteamDeckPreset(const FirstRunFiles& files,
                                const std::function<bool()>& is_steam_deck, SaveResult* save) {
  ReadLauncherIni(files.launcher_ini);
  if (LauncherIni().count(kDeckKey) != 0) return PresetStep::AlreadyDone;
  if (!is_steam_deck()) return PresetStep::NotApplicable;
  LoadSettings(files);
  bool already_there = true;
  for (SettingEntry& row : SettingsSchema()) {
    for (const auto& [key, value] : kSteamDeckPreset) {
      if (row.key != key) continue;
      already_there = already_there && row.value == value;
      row.value = value;
    }
  }
  // An earlier start saved the preset but could not record it: only the
  // record is missing, and the player's later changes are not undone.
  if (already_there) {
    Record(files, kDeckKey, "1");
    return PresetStep::Completed;
  }
  if (!Save(files, save)) return PresetStep::SaveFailed;
  Record(files, kDeckKey, "1");
  return PresetStep::Applied;
}

OfferStep OfferNativeRenderer(const FirstRunFiles& files, const std::function<bool()>& ask,
                              SaveResult* save) {
  ReadLauncherIni(files.launcher_ini);
  if (LauncherIni().count(kOfferKey) != 0) return OfferStep::AlreadyDone;
  LoadSettings(files);
  SettingEntry* row = FindSetting("tw_native_render");
  if (row == nullptr) return OfferStep::AlreadyDone;
  if (row->value == "true") {
    Record(files, kOfferKey, "already_on");
    return OfferStep::AlreadyOn;
  }
  if (!ask()) {
    Record(files, kOfferKey, "no");
    return OfferStep::DeclinedNow;
  }
  row->value = "true";
  if (!Save(files, save)) return OfferStep::SaveFailed;
  Record(files, kOfferKey, "yes");
  return OfferStep::AcceptedNow;
}

}  // namespace launcher
