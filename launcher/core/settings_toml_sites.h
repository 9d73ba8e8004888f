// Where tarnwell.toml gives each setting that the launcher writes its value:
// every place the game would read it from, and the one whose value the game
// takes. The reader of the launcher's load, save and repair.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_toml_reader.h"
#include "core/toml_lines.h"

namespace launcher {

// The folder of the game data, which every save writes as kGameDataRootValue.
inline constexpr const char* kGameDataRoot = "game_data_root";
inline constexpr const char* kGameDataRootValue = "./assets";

// The names the launcher reads in tarnwell.toml: its table's rows (the four
// launcher.ini rows too, which older launchers kept there) and kGameDataRoot.
bool IsWrittenSetting(std::string_view name);

// One place in the file that gives a setting its value: the bytes of the
// value, also on a line that is no TOML statement.
struct SettingSite {
  std::size_t statement = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string value;   // as the launcher's readers see it
  bool loose = false;  // a line that is no TOML statement, read line by line
};

// What the file holds for the settings the launcher owns.
struct FileSettings {
  // Every place the game would read a setting from, in file order, by name.
  std::map<std::string, std::vector<SettingSite>> sites;
  std::set<std::string> top_level_names;  // first parts of every key and header
  // The place of the value the game takes: the first in file order. Where
  // the game reads the file, the one it names; where it names a table, an
  // array or a date, none, and the name is in `taken`.
  std::map<std::string, std::size_t> effective;  // an index into `sites`
  std::set<std::string> taken;
  // Later copies of a key repeated in one table, when they are to be
  // dropped; they then give no setting its value.
  std::vector<bool> dropped;
  bool has_duplicates = false;

  const SettingSite* Effective(const std::string& name) const {
    const auto found = effective.find(name);
    return found == effective.end() ? nullptr : &sites.at(name)[found->second];
  }

  // The file gives the name a value, or a top-level key of this name would
  // be a second definition of something.
  bool Present(const std::string& name) const {
    return sites.count(name) != 0 || top_level_names.count(name) != 0;
  }

  // Whether the file holds no value of the setting and has no place for one.
  bool Blocked(const std::string& name) const {
    return Effective(name) == nullptr && (taken.count(name) != 0 || Present(name));
  }
};

// With `drop_repeats`, the later copies of repeated keys are marked to be
// dropped. `game` is what the game makes of the same bytes, when known.
FileSettings ReadFileSettings(const TomlDocument& document, bool drop_repeats,
                              const GameTomlReading* game);

}  // namespace launcher
