// The two one-time start-up steps that change the game's settings: the Steam
// Deck preset and the offer of the native renderer. Each records in
// launcher.ini that it is done, and only once its settings are saved.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "core/settings_toml_save.h"

namespace launcher {

// The community-tested Steam Deck settings, applied in this order.
inline constexpr std::pair<const char*, const char*> kSteamDeckPreset[] = {
    {"render_target_path_d3d12", "rtv"},
    {"resolution_scale", "1"},
    {"native_2x_msaa", "true"},
    {"anisotropic_override", "5"},
    {"swap_post_effect", "fxaa"},
    {"present_effect", "cas"},
    {"present_fsr_quality_mode", "auto"},
    {"tw_60fps", "false"},
    {"vsync", "true"},
    {"fullscreen", "true"},
    {"window_width", "1280"},
    {"window_height", "800"},
    {"monitor", "0"},
    {"d3d12_allow_variable_refresh_rate_and_tearing", "false"},
    {"present_dither", "false"},
};

inline constexpr const char* kSteamDeckPresetCaption = "Steam Deck preset";
inline constexpr const char* kSteamDeckPresetText =
    "Steam Deck detected - the community-tested Deck preset was applied (RTV, 1x, 2x MSAA, 16x AF, "
    "FXAA + CAS, 30 FPS, VSync, fullscreen 1280x800). You can change anything in Settings; this "
    "will not be applied again.";
inline constexpr const char* kNativeRendererOfferCaption = "Try the native renderer?";

struct FirstRunFiles {
  std::filesystem::path launcher_ini;
  std::filesystem::path settings_toml;
};

// The SteamDeck variable (as read into a buffer of 8 characters) marks a
// Deck when it starts with "1".
bool SteamDeckVariableSaysDeck(std::wstring_view value);
// An adapter description of the Deck's GPU (case-sensitive).
bool IsSteamDeckAdapter(std::string_view description);

enum class PresetStep {
  AlreadyDone,    // its key is in launcher.ini
  NotApplicable,  // not a Deck; asked again next start
  Applied,        // settings saved and recorded: tell the player
  Completed,      // an earlier start saved them but could not record it: recorded now
  SaveFailed,     // tarnwell.toml was not written: nothing recorded
};

// Writes the preset into tarnwell.toml on a Steam Deck, once. For SaveFailed,
// `save` (when given) gets what the save said.
PresetStep ApplySteamDeckPreset(const FirstRunFiles& files,
                                const std::function<bool()>& is_steam_deck,
                                SaveResult* save = nullptr);

enum class OfferStep {
  AlreadyDone,  // its key is in launcher.ini
  AlreadyOn,    // the renderer was on: recorded without asking
  DeclinedNow,  // the player said no: recorded
  AcceptedNow,  // the player said yes: switched on, saved and recorded
  SaveFailed,   // yes, but tarnwell.toml was not written: nothing recorded
};

// Asks once whether to switch the native renderer on; `ask` shows the
// question and returns true for Yes. For SaveFailed, `save` (when given) gets
// what the save said.
OfferStep OfferNativeRenderer(const FirstRunFiles& files, const std::function<bool()>& ask,
                              SaveResult* save = nullptr);

}  // namespace launcher
