/*
 * Checks the settings table that BuildSettingsSchema fills: the order of its rows, their tabs,
 * defaults and options, and the monitor list made from a replaceable source. The table is shared
 * by the process, so the tests that read it build it first, which also undoes the changes of
 * earlier tests. Counts, positions and key lists are written out, so adding, moving or hiding a
 * row means updating them here.
 */
#include "core/settings_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace launcher {
namespace {

// True when strtod reads the text to its end: "1.5" passes, "1.5x" stops at the x. Empty text
// needs its own check, since there the end is reached without any number. The number is set even
// when the result is false.
bool ParsesAsNumber(const std::string& text, double& number) {
  char* end = nullptr;
  number = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

TEST(SettingsSchemaTest, HasTheNinetyNineRowsInOrder) {
  BuildSettingsSchema();
  const auto& rows = SettingsSchema();
  // Fatal, because the fixed positions below would read past the end of a shorter table.
  ASSERT_EQ(rows.size(), 99u);
  EXPECT_EQ(rows.front().key, "render_target_path_d3d12");
  // These positions pin the order: a row added or removed further up shifts them.
  EXPECT_EQ(rows[18].key, "monitor");
  EXPECT_EQ(rows[21].key, "launcher_language");
  EXPECT_EQ(rows[86].key, "gpu_plugin");
  EXPECT_EQ(rows.back().key, "log_max_file_size_mb");

  std::set<std::string> keys;
  std::vector<std::string> ini_rows;
  for (const SettingEntry& row : rows) {
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
    if (IsLauncherIniSetting(row.key)) ini_rows.push_back(row.key);
  }
  // These four rows belong to launcher.ini, which leaves 95 of the 99 for tarnwell.toml.
  EXPECT_EQ(ini_rows,
            (std::vector<std::string>{"launcher_language", "launcher_steam_overlay",
                                      "launcher_share_shader_cache", "launcher_prompt_style"}));
}

TEST(SettingsSchemaTest, TabsLabelsAndDescriptions) {
  BuildSettingsSchema();
  std::vector<std::string> hidden;
  std::vector<std::string> described;
  for (const SettingEntry& row : SettingsSchema()) {
    // The tab exists, but no row may be put on it.
    EXPECT_NE(row.tab, SettingTab::Experimental) << row.key;
    // A hidden row has no label and a shown one must have one, so moving a row between tabs means
    // changing its label too.
    if (row.tab == SettingTab::Hidden) {
      hidden.push_back(row.key);
      EXPECT_TRUE(row.label.empty()) << row.key;
    } else {
      EXPECT_FALSE(row.label.empty()) << row.key;
    }
    if (!row.description.empty()) described.push_back(row.key);
  }
  EXPECT_EQ(hidden, (std::vector<std::string>{"texture_replacement", "texture_path", "gpu_plugin",
                                              "video_mode_refresh_rate",
                                              "gpu_allow_invalid_fetch_constants"}));
  EXPECT_EQ(described, (std::vector<std::string>{"tw_native_render", "tw_native_scale",
                                                 "mnk_aim_axis_floor"}));
  EXPECT_EQ(FindSetting("tw_native_render")->tab, SettingTab::Native);
  EXPECT_EQ(FindSetting("launcher_prompt_style")->tab, SettingTab::Controls);
}

TEST(SettingsSchemaTest, DefaultsFitTheirTypes) {
  BuildSettingsSchema();
  for (const SettingEntry& row : SettingsSchema()) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(row.value, SettingDefault(row.key));
    double number = 0;
    switch (row.type) {
      case SettingType::Bool:
        EXPECT_TRUE(row.value == "true" || row.value == "false");
        EXPECT_TRUE(row.options.empty());
        break;
      case SettingType::Int:
      case SettingType::Float:
        // Fatal, since the range checks below mean nothing without a number.
        ASSERT_TRUE(ParsesAsNumber(row.value, number));
        EXPECT_LT(row.min, row.max);
        EXPECT_GE(number, row.min);
        EXPECT_LE(number, row.max);
        // TOML would read a default such as 60 as an integer, so a Float row needs 60.0, and an
        // Int row must have no point.
        EXPECT_EQ(row.type == SettingType::Float, row.value.find('.') != std::string::npos);
        break;
      case SettingType::Choice: {
        // The first part of an option is the stored value, the second the label. A default outside
        // the list would leave the row with a value its options do not offer.
        const bool listed =
            std::any_of(row.options.begin(), row.options.end(),
                        [&](const SettingOption& option) { return option.first == row.value; });
        EXPECT_TRUE(listed);
        // A Choice is bounded by its options, so its range stays at zero.
        EXPECT_EQ(row.min, 0);
        EXPECT_EQ(row.max, 0);
        break;
      }
      case SettingType::String:
        EXPECT_TRUE(row.options.empty());
        break;
    }
  }
}

TEST(SettingsSchemaTest, ChoiceValuesThatAreEasyToGetWrong) {
  BuildSettingsSchema();
  const auto options_of = [](const char* key) { return FindSetting(key)->options; };
  const auto rtv = options_of("render_target_path_d3d12");
  // An empty value is a real choice here, not a missing one.
  EXPECT_EQ(rtv.back(), (SettingOption{"", "Auto (SDK default)"}));
  // The stored value is neither the position nor the factor: position 4 holds "3" for 4x, and
  // position 6 holds "5" for 16x.
  EXPECT_EQ(options_of("anisotropic_override")[4], (SettingOption{"3", "4x"}));
  EXPECT_EQ(options_of("anisotropic_override")[6], (SettingOption{"5", "16x"}));
  std::vector<std::string> languages;
  for (const auto& option : options_of("user_language")) languages.push_back(option.first);
  // There is no "2", so a position in the list cannot be used as the language's value.
  EXPECT_EQ(languages, (std::vector<std::string>{"1", "3", "4", "5", "6"}));
  EXPECT_EQ(SettingValue("dualsense_lt_start"), "2");
  EXPECT_EQ(SettingValue("dualsense_lt_end"), "0");
  EXPECT_EQ(SettingValue("dualsense_rt_start"), "3");
  EXPECT_EQ(SettingValue("dualsense_rt_end"), "6");
  EXPECT_EQ(FindSetting("tw_mouse_camera_sensitivity")->min, 0.0005);
}

TEST(SettingsSchemaTest, RebuildRestoresDefaultsAndLookupIsExact) {
  BuildSettingsSchema();
  FindSetting("keybind_a")->value = "Q";
  // A row from outside the built-in table. The rebuild has to drop it, or the count would be 100.
  AddSetting("extra", "Extra", SettingTab::Debug, SettingType::Bool, "true", {}, 0, 0, "");
  BuildSettingsSchema();
  EXPECT_EQ(SettingsSchema().size(), 99u);
  EXPECT_EQ(SettingValue("keybind_a"), "E,Space+LMB");
  EXPECT_EQ(SettingValue("Keybind_A"), "");
  // An unknown key gives an empty value, just as an empty setting does. SettingDefault tells them
  // apart, as it gives a null pointer for an unknown key.
  EXPECT_EQ(SettingValue("no_such_key"), "");
  EXPECT_EQ(SettingValue(""), "");
  EXPECT_EQ(SettingDefault("no_such_key"), nullptr);
}

TEST(MonitorChoicesTest, PrimaryFirstWithLabelsAndAMissingStoredIndex) {
  // The primary monitor is given second but must come out as number 1, ahead of DISPLAY2. Numbers
  // start at 1 because 0 stands for the default, and the device prefix is cut from the names.
  const std::vector<MonitorEntry> monitors = {
      {false, 2560, 1440, "\\\\.\\DISPLAY2"},
      {true, 1920, 1080, "\\\\.\\DISPLAY1"},
      {false, 1280, 800, "PANEL"},
  };
  EXPECT_EQ(MonitorChoicesFrom(monitors, "2"),
            (std::vector<SettingOption>{{"0", "Default (primary)"},
                                        {"1", "1: DISPLAY1  1920x1080  (primary)"},
                                        {"2", "2: DISPLAY2  2560x1440"},
                                        {"3", "3: PANEL  1280x800"}}));
  // A stored number with no monitor behind it gets an entry of its own, so the player's choice
  // stays in the list while the monitor is unplugged.
  const auto unplugged = MonitorChoicesFrom(monitors, "7");
  EXPECT_EQ(unplugged.back(), (SettingOption{"7", "7: (not connected)"}));
  // With no monitors and nothing stored, the default entry is all that remains.
  EXPECT_EQ(MonitorChoicesFrom({}, "").size(), 1u);
}

TEST(MonitorChoicesTest, BuildAsksTheInstalledSource) {
  SetMonitorSource([] { return std::vector<MonitorEntry>{{true, 1280, 800, "DECK"}}; });
  BuildSettingsSchema();
  // The default entry and the one monitor from the source.
  EXPECT_EQ(FindSetting("monitor")->options.size(), 2u);
  // The source outlives the test, so it is removed here. The table is then built again because the
  // options were filled from the old source.
  SetMonitorSource(nullptr);
  BuildSettingsSchema();
  EXPECT_EQ(FindSetting("monitor")->options.size(), 1u);
}

}  // namespace
}  // namespace launcher
