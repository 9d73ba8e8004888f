// The settings dialog without its windows: the page layout, the slider
// scale, the drop-down lists, the launcher rows at opening and the save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_schema.h"
#include "core/settings_toml_save.h"

namespace launcher {

// Texts of the dialog (translation keys).
inline constexpr const char* kSettingsTabNames[] = {"Graphics", "Advanced",     "Mouse", "Controls",
                                                    "Debug",    "Experimental", "Native"};
inline constexpr int32_t kSettingsTabCount = 7;
inline constexpr const char* kSaveAndCloseText = "Save && Close";
inline constexpr const char* kCancelText = "Cancel";
inline constexpr const char* kLanguageChangedText = "Launcher language changed. Restart to apply.";

// Pages are laid out from 0 and moved this far down, under the tab strip.
inline constexpr int32_t kPageTop = 62;
inline constexpr int32_t kSliderSteps = 1000;

struct ControlRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

enum class ControlKind {
  Checkbox,
  DropDown,
  SliderAndNumber,  // trackbar and a number field
  Number,           // a number field whose row has a range but no room for a slider
  Edit,             // a text field
};

// One row of a page: where its label and controls go (page coordinates).
struct ControlPlan {
  int32_t row = 0;  // index in SettingsSchema
  ControlKind kind = ControlKind::Edit;
  ControlRect label;
  ControlRect value;
  ControlRect slider;  // SliderAndNumber only
  double min = 0.0;    // the row's range for number and text fields; 0 to 1 otherwise
  double max = 1.0;
};

struct PagePlan {
  std::vector<ControlPlan> controls;
  int32_t height = 16;
};

// The rows of one tab in schema order, in one column up to 12 rows, else two.
PagePlan PlanSettingsPage(int32_t client_width, SettingTab tab);

// Where the buttons go and how high the client area is, for the tallest page.
struct DialogFrame {
  ControlRect save;
  ControlRect cancel;
  int32_t client_height = 0;
};
DialogFrame PlanDialogFrame(int32_t client_width, int32_t tallest_page);

// Slider position (0 to 1000) of a value text; text that does not parse is 0.
int32_t SliderPosition(std::string_view value, double min, double max);
// The number field's text for a slider position.
std::string SliderValueText(int32_t position, double min, double max, bool integer);

// A Choice row's list: its options, plus the row's value when no option has
// it (shown as it is, so that saving keeps it), and the selected item.
struct ChoiceList {
  std::vector<SettingOption> options;
  int32_t selected = 0;
};
ChoiceList DialogChoices(const SettingEntry& entry);

// A checkbox shows "true" and "1" as checked.
bool IsChecked(std::string_view value);

// Fills the four launcher.ini rows from UiLanguage and the LauncherIni map
// (read just before).
void FillLauncherRows();

struct DialogSaveResult {
  bool saved = false;             // false: not both files written, the dialog stays open
  bool language_changed = false;  // UiLanguage now holds the new choice
  SaveResult toml;                // why tarnwell.toml was not saved
  bool launcher_ini_written = false;
};

// Saves the table: tarnwell.toml first (when that fails nothing else is
// written), then the launcher rows and the language into launcher.ini. When
// launcher.ini cannot be written the language stays as it was, so that a
// second save after the player mended the file behaves like the first.
DialogSaveResult SaveDialogSettings(const std::filesystem::path& settings_toml,
                                    const std::filesystem::path& launcher_ini);

}  // namespace launcher
