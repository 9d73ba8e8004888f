// The game's list of settings, which the launcher compiles, against the registry of this game
// program (built once for each region): the settings that the program's sources register at
// start-up are the list's names, no more and no fewer.
#include "game_setting_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "rex/cvar.h"

namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\n  " + name;
  return text;
}

TEST(GameSettingNamesTest, ListIsWhatTheProgramRegisters) {
  std::vector<std::string> registered;
  rex::cvar::VisitFlags(
      [&registered](const rex::cvar::FlagEntry& entry) { registered.push_back(entry.name); });
  std::sort(registered.begin(), registered.end());
  std::vector<std::string> listed(tarnwell::GameSettingNames().begin(),
                                  tarnwell::GameSettingNames().end());

  std::vector<std::string> missing;
  std::set_difference(registered.begin(), registered.end(), listed.begin(), listed.end(),
                      std::back_inserter(missing));
  std::vector<std::string> extra;
  std::set_difference(listed.begin(), listed.end(), registered.begin(), registered.end(),
                      std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << "registered, but not in the list:" << Joined(missing);
  EXPECT_TRUE(extra.empty()) << "in the list, but not registered:" << Joined(extra);
  std::vector<std::string> not_found;
  std::copy_if(registered.begin(), registered.end(), std::back_inserter(not_found),
               [](const std::string& name) { return !tarnwell::IsGameSettingName(name); });
  EXPECT_TRUE(not_found.empty()) << "registered, but not found by its name:" << Joined(not_found);
}

}  // namespace
