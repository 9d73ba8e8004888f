// Layout, scaling and saving of the settings dialog.
#include "core/settings_dialog_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/language_choice.h"
#include "core/launcher_ini.h"
#include "core/settings_toml_save.h"
#include "core/text.h"

namespace launcher {
namespace {

constexpr int32_t kRowPitch = 30;
constexpr int32_t kMarginX = 18;
constexpr int32_t kOneColumnRows = 12;

// A number without a real range has nothing to slide over; the window sizes are excluded by key
// whatever their range.
bool HasSlider(const SettingEntry& entry) {
  return (entry.type == SettingType::Int || entry.type == SettingType::Float) &&
         entry.max > entry.min && entry.key != "window_width" && entry.key != "window_height";
}

}  // namespace

PagePlan PlanSettingsPage(int32_t client_width, SettingTab tab) {
  const std::vector<SettingEntry>& rows = SettingsSchema();
  const auto count = static_cast<int32_t>(std::count_if(
      rows.begin(), rows.end(), [tab](const SettingEntry& e) { return e.tab == tab; }));
  const bool one_column = count <= kOneColumnRows;
  const int32_t column_width = one_column ? client_width - 36 : (client_width - 54) / 2;
  const int32_t label_width = one_column ? 240 : 232;
  const int32_t control_width = one_column ? 160 : column_width - 240;
  // Rounded up so that the left column takes the odd row: 13 rows split into 7 and 6, and k = 7
  // opens the second column.
  const int32_t per_column = one_column ? count : (count + 1) / 2;

  PagePlan page;
  int32_t k = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(rows.size()); ++i) {
    const SettingEntry& entry = rows[static_cast<std::size_t>(i)];
    if (entry.tab != tab) continue;
    const int32_t column = one_column ? 0 : k / per_column;
    const int32_t line = one_column ? k : k % per_column;
    ++k;
    const int32_t top = kRowPitch * line;
    page.height = std::max(page.height, top + 46);
    const int32_t x = kMarginX + column * (column_width + kMarginX);
    const int32_t xc = x + label_width + 8;

    ControlPlan plan;
    // The index in the whole schema, not k, which counts only this tab's rows.
    plan.row = i;
    plan.label = {x, top + 22, label_width, 26};
    if (entry.type == SettingType::Bool) {
      plan.kind = ControlKind::Checkbox;
      plan.value = {xc, top + 22, 20, 24};
    } else if (entry.type == SettingType::Choice) {
      plan.kind = ControlKind::DropDown;
      plan.value = {xc, top + 18, control_width, 260};
    } else {
      plan.min = entry.min;
      plan.max = entry.max;
      if (HasSlider(entry)) {
        plan.value = {xc + control_width - 72, top + 20, 72, 22};
        // The number field takes 72 and a gap of 6, so a slider needs a control_width above 118.
        // One column has 160 and gets a slider of 82; two columns in a client of 760 leave 113 and
        // show the number alone.
        if (control_width - 78 > 40) {
          plan.kind = ControlKind::SliderAndNumber;
          plan.slider = {xc, top + 20, control_width - 78, 22};
        } else {
          plan.kind = ControlKind::Number;
        }
      } else {
        plan.kind = ControlKind::Edit;
        plan.value = {xc, top + 20, control_width, 22};
      }
    }
    page.controls.push_back(plan);
  }
  return page;
}

DialogFrame PlanDialogFrame(int32_t client_width, int32_t tallest_page) {
  // A tallest page of 376 puts the buttons at 458 and makes the height 510.
  const int32_t y = tallest_page + 82;
  return {{client_width - 240, y, 140, 34}, {client_width - 100, y, 90, 34}, y + 52};
}

// Text that does not parse counts as 0 and is clamped like any number, so with a minimum of 10 it
// lands on position 0. A 5 in the range 0 to 20 lands a quarter of the way along.
int32_t SliderPosition(std::string_view value, double min, double max) {
  const std::string text(value);
  const double v = std::strtod(text.c_str(), nullptr);  // 0 when nothing parses
  double p = max - min > 0 ? (v - min) / (max - min) : 0.0;
  // "nan" parses too, and no comparison moves it into the range.
  if (std::isnan(p)) p = 0.0;
  p = std::clamp(p, 0.0, 1.0);
  return static_cast<int32_t>(p * kSliderSteps + 0.5);
}

std::string SliderValueText(int32_t position, double min, double max, bool integer) {
  // The range is a double, so the division keeps its fraction. A quarter of 0 to 10 gives "2.5",
  // or "3" as an integer, since std::round takes halves away from zero.
  const double v = min + (max - min) * position / kSliderSteps;
  char text[32];
  if (integer) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(std::round(v)));
  } else {
    std::snprintf(text, sizeof text, "%.4g", v);
  }
  return text;
}

ChoiceList DialogChoices(const SettingEntry& entry) {
  ChoiceList list{entry.options, -1};
  for (std::size_t i = 0; i < list.options.size(); ++i) {
    if (list.options[i].first == entry.value) list.selected = static_cast<int32_t>(i);
  }
  if (list.selected < 0) {
    // A value outside the options joins the list as its own choice, so it can be shown selected
    // instead of a listed one.
    list.options.emplace_back(entry.value, entry.value);
    list.selected = static_cast<int32_t>(list.options.size() - 1);
  }
  return list;
}

// Compared exactly: "TRUE" or "yes" counts as unchecked.
bool IsChecked(std::string_view value) { return value == "true" || value == "1"; }

void FillLauncherRows() {
  const LauncherIniMap& ini = LauncherIni();
  const auto ini_is = [&ini](const char* key, const char* value) {
    const auto found = ini.find(key);
    return found != ini.end() && found->second == value;
  };
  // The defaults differ: the overlay is on unless the map says "off", the shared cache is off
  // unless it says "on".
  for (SettingEntry& entry : SettingsSchema()) {
    if (entry.key == "launcher_language") {
      entry.value = UiLanguageCode();
    } else if (entry.key == "launcher_steam_overlay") {
      entry.value = ini_is("launcher_steam_overlay", "off") ? "off" : "on";
    } else if (entry.key == "launcher_share_shader_cache") {
      entry.value = ini_is("launcher_share_shader_cache", "on") ? "on" : "off";
    } else if (entry.key == "launcher_prompt_style") {
      entry.value = ResolvePromptStyle();
    }
  }
}

DialogSaveResult SaveDialogSettings(const std::filesystem::path& settings_toml,
                                    const std::filesystem::path& launcher_ini) {
  DialogSaveResult result;
  result.toml = SaveSettingsToml(settings_toml);
  // Neither the map nor the language has been changed here yet, so a failed TOML save leaves both
  // as they were.
  if (!result.toml.saved()) return result;

  const std::string old_code = UiLanguageCode();
  std::string new_code = old_code;
  LauncherIniMap& ini = LauncherIni();
  for (const SettingEntry& entry : SettingsSchema()) {
    if (entry.key == "launcher_language") {
      new_code = entry.value;
    } else if (entry.key == "launcher_steam_overlay") {
      ini["launcher_steam_overlay"] = entry.value == "off" ? "off" : "on";
    } else if (entry.key == "launcher_share_shader_cache") {
      ini["launcher_share_shader_cache"] = entry.value == "on" ? "on" : "off";
    } else if (entry.key == "launcher_prompt_style") {
      ini["launcher_prompt_style"] = IsPromptStyle(entry.value) ? entry.value : "keyboard";
      // ResolvePromptStyle asks the older key only when the new one is absent, so it has no more
      // use.
      ini.erase("launcher_key_prompts");
    }
  }
  const Language old_language = UiLanguage();
  if (new_code != old_code) {
    // Must come before SaveLanguage, which records the current UiLanguage and knows nothing of
    // new_code.
    SetUiLanguage(new_code == "uk" ? Language::Ukrainian : Language::English);
  }
  result.launcher_ini_written = SaveLanguage(launcher_ini);  // writes the map with the keys above
  if (!result.launcher_ini_written) {
    // Undoes the switch above, so the running interface keeps the language it had.
    SetUiLanguage(old_language);
    return result;
  }
  result.saved = true;
  result.language_changed = new_code != old_code;
  return result;
}

}  // namespace launcher
