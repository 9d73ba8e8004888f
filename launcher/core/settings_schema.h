// The launcher's table of every game and launcher setting it shows or writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher {

enum class SettingType : int32_t { Bool = 0, Int = 1, Float = 2, String = 3, Choice = 4 };

enum class SettingTab : int32_t {
  Graphics = 0,
  Advanced = 1,
  Mouse = 2,
  Controls = 3,
  Debug = 4,
  Experimental = 5,
  Native = 6,
  Hidden = 7,
};

// (value text, English label) of one Choice option.
using SettingOption = std::pair<std::string, std::string>;

struct SettingEntry {
  std::string key;
  std::string label;        // English; empty for Hidden rows
  std::string description;  // English help text; usually empty
  SettingType type = SettingType::String;
  std::string value;  // current value as text; starts as the default
  SettingTab tab = SettingTab::Graphics;
  double min = 0;  // range of Int and Float rows (dialog controls only)
  double max = 0;
  std::vector<SettingOption> options;
};

// The process-wide ordered table; empty until BuildSettingsSchema.
std::vector<SettingEntry>& SettingsSchema();

// Empties the table and appends all 99 rows with their defaults.
void BuildSettingsSchema();

// Appends one row whose value is the default; no duplicate check.
void AddSetting(const char* key, const char* label, SettingTab tab, SettingType type,
                std::string default_value, std::vector<SettingOption> options, double min,
                double max, const char* description);

// Value of the first row with exactly this key, or empty text.
std::string SettingValue(std::string_view key);

// First row with exactly this key, or null.
SettingEntry* FindSetting(std::string_view key);

// The built-in default of a row of the table, or null for a key the table lacks.
const char* SettingDefault(std::string_view key);

// True for the four rows kept in launcher.ini instead of tarnwell.toml.
bool IsLauncherIniSetting(std::string_view key);

// One display monitor as the Win32 layer enumerates it.
struct MonitorEntry {
  bool primary = false;
  int32_t width = 0;
  int32_t height = 0;
  std::string device_name;  // UTF-8, e.g. "\\.\DISPLAY1"
};

// Source of the machine's monitors; the Win32 layer installs one at start-up.
// Without one the list holds no monitors.
void SetMonitorSource(std::function<std::vector<MonitorEntry>()> source);

// Options of the `monitor` row from the given monitors (primary first), with
// an extra "(not connected)" entry when `stored` matches no option.
std::vector<SettingOption> MonitorChoicesFrom(std::vector<MonitorEntry> monitors,
                                              const std::string& stored);

// MonitorChoicesFrom over the installed monitor source.
std::vector<SettingOption> MonitorChoices(const std::string& stored);

}  // namespace launcher
