#include "core/settings_toml.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "core/settings_dialog_model.h"
#include "core/settings_schema.h"
#include "core/settings_toml_repair.h"
#include "core/settings_toml_save.h"
#include "core/toml_lines.h"
#include "core/toml_value_forms.h"
#include "game_view.h"
#include "settings_file_limit.h"
#include "temp_folder.h"
#include "toml_fixtures.h"
#include "toml_key_depth.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::AwkwardFile;
using testing::AwkwardFiles;
using testing::DeepKeyCases;
using testing::DeepKeyFile;
using testing::DeepKeyFileOf;
using testing::DeeplyNestedFile;
using testing::GameText;
using testing::GameView;
using testing::IsGameSetting;
using testing::Nesting;
using testing::ParseToml;
using testing::ReadBytes;
using testing::StrayFile;
using testing::StrayFiles;
using testing::TempFolder;
using testing::WriteBytes;

constexpr const char* kSeedBlockStart =
    "\r\n# Auto-tuned defaults (seeded by launcher \xE2\x80\x94 self-heals F4 SaveConfig "
    "wipes)\r\n";

// Every tarnwell.toml row as "key = value" in its written form, except `skip`.
std::vector<std::string> KeyLines(const std::set<std::string>& skip = {}) {
  BuildSettingsSchema();
  std::vector<std::string> lines;
  for (const SettingEntry& row : SettingsSchema()) {
    if (IsLauncherIniSetting(row.key) || skip.count(row.key) != 0) continue;
    lines.push_back(row.key + " = " + *FormatTomlValue(row));
  }
  return lines;
}

// A file the way players have them: CR LF, comments, blank lines, blanks
// around "=", trailing comments, a table header and no line end at the end.
std::string PlayerFile(const std::set<std::string>& skip = {}) {
  const std::vector<std::string> lines = KeyLines(skip);
  std::string file = "# Tarnwell settings\r\n\r\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 60) file += "[Input]  # input settings\r\n";
    file += (i % 7 == 3 ? "  " + lines[i] + "   # tuned" : lines[i]) + "\r\n";
  }
  file += "\r\n[Extra]\r\nmy_option = 5 # note\r\n# trailing comment";
  return file;
}

std::string LineOf(const std::string& file, const std::string& key) {
  const std::string prefix = "\n" + key + " = ";
  const std::size_t at = file.find(prefix);
  if (at == std::string::npos) return "<missing>";
  const std::size_t start = at + prefix.size();
  return file.substr(start, file.find("\r\n", start) - start);
}

// Every value of a parsed file by its path: tables walked, each element of
// an array of tables on its own, other arrays whole.
using Leaves = std::map<std::string, std::string>;

void CollectLeaves(const toml::table& table, const std::string& prefix, Leaves& leaves) {
  for (const auto& [key, node] : table) {
    const std::string path = prefix + "/" + std::string(key.str());
    if (const toml::table* sub = node.as_table()) {
      CollectLeaves(*sub, path, leaves);
      continue;
    }
    const toml::array* array = node.as_array();
    if (array != nullptr && array->is_array_of_tables()) {
      for (std::size_t i = 0; i < array->size(); ++i) {
        CollectLeaves(*array->get(i)->as_table(), path + "#" + std::to_string(i), leaves);
      }
      continue;
    }
    std::ostringstream text;
    node.visit([&text](const auto& value) { text << value; });
    leaves[path] = text.str();
  }
}

Leaves LeavesOf(const toml::table& table) {
  Leaves leaves;
  CollectLeaves(table, "", leaves);
  return leaves;
}

std::string LeafOr(const Leaves& leaves, const std::string& path) {
  const auto found = leaves.find(path);
  return found == leaves.end() ? "<missing>" : found->second;
}

TEST(RepairSettingsTomlTest, CompleteFileIsLeftByteForByte) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string original = PlayerFile();
  ASSERT_TRUE(ParseToml(original));
  WriteBytes(path, original);
  SettingsSchema().clear();
  EXPECT_EQ(RepairSettingsToml(path), RepairResult::Unchanged);
  EXPECT_EQ(SettingsSchema().size(), 99u);
  EXPECT_EQ(ReadBytes(path), original);
}

// Seeded keys must be top-level keys: after a table header they would belong
// to that table, and the game skips [log_levels] altogether.
TEST(RepairSettingsTomlTest, MissingKeysAreSeededAtTheTopLevel) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string seeded =
      std::string(kSeedBlockStart) + "vsync = true\r\nkeybind_a = \"E,Space+LMB\"\r\n";
  std::string rest;
  for (const std::string& line : KeyLines({"vsync", "keybind_a"})) rest += line + "\r\n";
  // A key that appears only under a table header counts as present.
  const std::string player = PlayerFile({"vsync", "keybind_a"});
  const std::size_t first_header = player.find("[Input]");
  const std::string log_levels = "[log_levels]\r\ncore = \"debug\"\r\n";
  const struct {
    const char* name;
    std::string original;
    std::string repaired;
  } cases[] = {
      {"tables", player, player.substr(0, first_header) + seeded + player.substr(first_header)},
      {"flat, no final line end", rest + "# end", rest + "# end" + seeded},
      {"log_levels last", rest + log_levels, rest + seeded + log_levels},
  };
  for (const auto& c : cases) {
    WriteBytes(path, c.original);
    BuildSettingsSchema();
    EXPECT_EQ(RepairSettingsToml(path), RepairResult::Repaired) << c.name;
    const std::string repaired = ReadBytes(path);
    EXPECT_EQ(repaired, c.repaired) << c.name;
    const std::optional<toml::table> table = ParseToml(repaired);
    ASSERT_TRUE(table) << c.name;
    EXPECT_EQ((*table)["vsync"].value<bool>(), true) << c.name;
    EXPECT_EQ((*table)["keybind_a"].value<std::string>(), "E,Space+LMB") << c.name;
    EXPECT_EQ(RepairSettingsToml(path), RepairResult::Unchanged) << c.name;
    EXPECT_EQ(ReadBytes(path), repaired) << c.name;
  }
}

// The game takes the first of two copies; so do the launcher's readers, and
// the repair keeps that copy.
TEST(RepairSettingsTomlTest, DuplicateKeepsTheFirstValueAsTheGameDoes) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  std::vector<std::string> lines = KeyLines({"vsync"});
  std::string rest;
  for (const std::string& line : lines) rest += line + "\r\n";
  const std::string original =
      "# mine\r\nvsync = true\r\n\r\n" + rest + "vsync = false  # later\r\n[GPU]\r\nx = 1\r\n";
  WriteBytes(path, original);
  EXPECT_FALSE(ParseToml(original)) << "the game cannot read a duplicated key";

  BuildSettingsSchema();
  ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
  EXPECT_EQ(SettingValue("vsync"), "true");

  BuildSettingsSchema();
  EXPECT_EQ(RepairSettingsToml(path), RepairResult::Repaired);
  const std::string repaired = ReadBytes(path);
  EXPECT_EQ(repaired, "# Auto-deduplicated by TWLauncher\r\n# mine\r\nvsync = true\r\n\r\n" + rest +
                          "[GPU]\r\nx = 1\r\n");
  const std::optional<toml::table> table = ParseToml(repaired);
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)["vsync"].value<bool>(), true);
  BuildSettingsSchema();
  LoadSettingsToml(path);
  EXPECT_EQ(SettingValue("vsync"), "true");
}

// Notepad's byte-order mark and quoted keys ("vsync" = ...) are valid TOML:
// the readers must see the same keys the game sees, or the repair adds a
// second copy of a key and the save moves the mark into the middle of the
// file, and either makes it unreadable for the game.
TEST(RepairSettingsTomlTest, ByteOrderMarkAndQuotedKeysNameTheSameSettings) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string bom = "\xEF\xBB\xBF";
  std::string rest;
  for (const std::string& line : KeyLines({"vsync", "keybind_a"})) rest += line + "\r\n";
  const std::string deduplicated = "# Auto-deduplicated by TWLauncher\r\n";
  const struct {
    const char* name;
    std::string original;
    std::string repaired;  // empty: left as it was
  } cases[] = {
      {"mark before the first key", bom + "vsync = false\r\nkeybind_a = \"Q\"\r\n" + rest, ""},
      {"quoted keys", "\"vsync\" = false\r\n'keybind_a' = \"Q\"\r\n" + rest, ""},
      {"mark and a duplicate",
       bom + "vsync = false\r\nkeybind_a = \"Q\"\r\n" + rest + "vsync = true\r\n",
       bom + deduplicated + "vsync = false\r\nkeybind_a = \"Q\"\r\n" + rest},
      {"quoted and bare copies",
       "\"vsync\" = false\r\n\"keybind_a\" = \"Q\"\r\n" + rest + "vsync = true\r\n",
       deduplicated + "\"vsync\" = false\r\n\"keybind_a\" = \"Q\"\r\n" + rest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.original);
    BuildSettingsSchema();
    EXPECT_EQ(RepairSettingsToml(path),
              c.repaired.empty() ? RepairResult::Unchanged : RepairResult::Repaired);
    const std::string repaired = ReadBytes(path);
    EXPECT_EQ(repaired, c.repaired.empty() ? c.original : c.repaired);
    const std::optional<toml::table> table = ParseToml(repaired);
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)["vsync"].value<bool>(), false);

    BuildSettingsSchema();
    ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
    EXPECT_EQ(SettingValue("vsync"), "false");
    EXPECT_EQ(SettingValue("keybind_a"), "Q");
    EXPECT_TRUE(ExtraTomlLines().empty());
    ASSERT_TRUE(SaveSettingsToml(path).saved());
    const std::optional<toml::table> saved = ParseToml(ReadBytes(path));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["vsync"].value<bool>(), false);
    EXPECT_EQ((*saved)["keybind_a"].value<std::string>(), "Q");
  }
}

TEST(RepairSettingsTomlTest, MissingOrUnreadableFileIsNeverCreatedOrReplaced) {
  TempFolder folder;
  const fs::path missing = folder.path() / "tarnwell.toml";
  EXPECT_EQ(RepairSettingsToml(missing), RepairResult::NoFile);
  EXPECT_FALSE(fs::exists(missing));

  const fs::path unreadable = folder.path() / "dir.toml";
  fs::create_directory(unreadable);
  EXPECT_EQ(RepairSettingsToml(unreadable), RepairResult::Unreadable);
  BuildSettingsSchema();
  FindSetting("vsync")->value = "false";
  EXPECT_EQ(LoadSettingsToml(unreadable), FileReadResult::Unreadable);
  EXPECT_EQ(SettingValue("vsync"), "false");
  EXPECT_EQ(LoadSettingsToml(missing), FileReadResult::Missing);
  EXPECT_FALSE(SaveSettingsToml(unreadable).saved());
  EXPECT_TRUE(fs::is_directory(unreadable));
}

TEST(RepairSettingsTomlTest, FailedRewriteLeavesTheFileWhole) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string original = "vsync = true\r\nvsync = false\r\n";
  WriteBytes(path, original);
  fs::create_directory(folder.path() / "tarnwell.toml.tmp");  // blocks the temporary file
  EXPECT_EQ(RepairSettingsToml(path), RepairResult::WriteFailed);
  BuildSettingsSchema();
  EXPECT_FALSE(SaveSettingsToml(path).saved());
  EXPECT_EQ(ReadBytes(path), original);
}

TEST(SaveSettingsTomlTest, EditsOnlyTheSettingsItOwns) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string original = PlayerFile() +
                               "\r\ngame_data_root = \"D:/elsewhere\"\r\nmy_option = 6\r\n"
                               "launcher_language = \"uk\"\r\n";
  WriteBytes(path, original);

  BuildSettingsSchema();
  ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
  EXPECT_TRUE(ExtraTomlLines().empty()) << "every extra key stands in a table";
  EXPECT_EQ(SettingValue("launcher_language"), "uk");
  FindSetting("vsync")->value = "false";
  FindSetting("keybind_b")->value = "Q";
  ASSERT_TRUE(SaveSettingsToml(path).saved());
  EXPECT_EQ(ReadBytes(fs::path(path.string() + ".backup")), original);
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  // The repeated my_option loses its second copy, game_data_root gets the
  // launcher's folder, the two changed values change, and nothing else does.
  std::string expected = "# Auto-deduplicated by TWLauncher\r\n" + original;
  const auto replace = [&expected](const std::string& from, const std::string& to) {
    const std::size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("\r\nvsync = true\r\n", "\r\nvsync = false\r\n");
  replace("keybind_b = \"R\"", "keybind_b = \"Q\"");
  replace("my_option = 6\r\n", "");
  replace("\"D:/elsewhere\"", "\"./assets\"");
  const std::string saved = ReadBytes(path);
  EXPECT_EQ(saved, expected);
  ASSERT_TRUE(ParseToml(saved));

  // Saving what was loaded writes nothing at all.
  BuildSettingsSchema();
  LoadSettingsToml(path);
  fs::remove(path.string() + ".backup");
  ASSERT_TRUE(SaveSettingsToml(path).saved());
  EXPECT_EQ(ReadBytes(path), saved);
  EXPECT_FALSE(fs::exists(path.string() + ".backup"));
}

TEST(SaveSettingsTomlTest, NewFileHoldsEveryRowAndTheTopLevelExtras) {
  TempFolder folder;
  const fs::path source = folder.path() / "source.toml";
  WriteBytes(source, "my_option = 5 # note\r\n[GPU]\r\nother = 1\r\n");
  BuildSettingsSchema();
  LoadSettingsToml(source);
  EXPECT_EQ(ExtraTomlLines(), std::vector<std::string>{"my_option = 5 # note"});

  const fs::path path = folder.path() / "tarnwell.toml";
  ASSERT_TRUE(SaveSettingsToml(path).saved());
  std::string expected = "# Auto-generated by TWLauncher\r\n";
  for (const std::string& line : KeyLines()) expected += line + "\r\n";
  expected += "game_data_root = \"./assets\"\r\nmy_option = 5 # note\r\n";
  EXPECT_EQ(ReadBytes(path), expected);
  const auto table = ParseToml(ReadBytes(path));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 97u);  // 95 rows, game_data_root, my_option
  EXPECT_FALSE(fs::exists(path.string() + ".backup"));
}

TEST(LoadSettingsTomlTest, ValueForms) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {" vsync =  false  # off  ", "vsync", "false"},
      {"log_level = 'debug'", "log_level", "debug"},
      {"log_level = \"debug\"", "log_level", "debug"},
      {"texture_path = \"''\"", "texture_path", ""},
      {"texture_path = \"", "texture_path", "\""},
      {"window_width =", "window_width", ""},
      {"texture_path = \"C:\\\\mods\\\\tex\"", "texture_path", "C:\\mods\\tex"},
      {"texture_path = 'C:\\mods'", "texture_path", "C:\\mods"},
      {"keybind_a = \"say \\\"hi\\\" #1\"  # bound", "keybind_a", "say \"hi\" #1"},
      {"keybind_a = \"\\u0041\\t\"", "keybind_a", "A\t"},
      // Written raw by an older launcher: an escape the game rejects keeps it all raw.
      {"texture_path = \"C:\\Games\\tex\"", "texture_path", "C:\\Games\\tex"},
      {"\tmonitor=2\r", "monitor", "2"},
  };
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  for (const Case& c : cases) {
    BuildSettingsSchema();
    WriteBytes(path, std::string(c.line) + "\n");
    LoadSettingsToml(path);
    EXPECT_EQ(SettingValue(c.key), c.value) << c.line;
    EXPECT_TRUE(ExtraTomlLines().empty()) << c.line;
  }
  WriteBytes(path, "# only\r\n[GPU]\r\n");
  BuildSettingsSchema();
  FindSetting("vsync")->value = "false";
  LoadSettingsToml(path);
  EXPECT_EQ(SettingValue("vsync"), "false");
  EXPECT_TRUE(ExtraTomlLines().empty());
}

TEST(SaveSettingsTomlTest, WrittenFormsStayReadableByTheGame) {
  struct Case {
    const char* key;
    const char* value;
    const char* written;
  };
  const Case cases[] = {
      {"video_mode_refresh_rate", "60", "60.0"},
      {"mnk_stick_scale", "1e3", "1e3"},
      {"mnk_sensitivity", "2.5", "2.5"},
      {"window_width", "8192", "8192"},
      {"monitor", "1", "1"},
      {"monitor", "1.2.3", "\"1.2.3\""},
      {"d3d12_adapter", "-1", "-1"},
      {"render_target_path_d3d12", "", "\"\""},
      {"log_level", "info", "\"info\""},
      {"keybind_a", "E,Space+LMB", "\"E,Space+LMB\""},
      {"texture_path", "C:\\Games\\Tarnwell \"hd\"\t#1",
       "\"C:\\\\Games\\\\Tarnwell \\\"hd\\\"\\t#1\""},
  };
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  ExtraTomlLines().clear();  // a new file takes them from an earlier load
  for (const Case& c : cases) {
    BuildSettingsSchema();
    FindSetting(c.key)->value = c.value;
    ASSERT_TRUE(SaveSettingsToml(path).saved());
    const std::string saved = ReadBytes(path);
    EXPECT_EQ(LineOf(saved, c.key), c.written) << c.key << " = " << c.value;
    EXPECT_TRUE(ParseToml(saved)) << c.key << " = " << c.value;
  }
}

// A value that goes out bare but is none the game reads for its row is never
// swapped for the default: the save writes nothing and names the row, for a
// new file and for an existing one alike.
TEST(SaveSettingsTomlTest, UnreadableValueIsRefusedNotReplaced) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"window_width", "abc"},
      {"window_width", ""},
      {"window_width", "007"},
      {"window_width", "1600 "},
      {"present_fsr_sharpness_reduction", "1."},
      {"vsync", "yes"},
      {"resolution_scale", ".5"},
  };
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string existing = "# mine\r\nwindow_width = 1280\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    for (const bool exists : {false, true}) {
      fs::remove(path);
      if (exists) WriteBytes(path, existing);
      BuildSettingsSchema();
      if (exists) LoadSettingsToml(path);
      FindSetting("keybind_a")->value = "Q";
      FindSetting(c.key)->value = c.value;
      const SaveResult result = SaveSettingsToml(path);
      EXPECT_EQ(result.status, SaveStatus::UnreadableValue);
      EXPECT_EQ(result.key, c.key);
      EXPECT_EQ(fs::exists(path), exists);
      EXPECT_EQ(ReadBytes(path), exists ? existing : "");
      EXPECT_FALSE(fs::exists(path.string() + ".backup"));
    }
  }
}

TEST(SaveSettingsTomlTest, QuotedValuesSurviveTheGameAndTheLauncher) {
  const std::string path_value = "C:\\Program Files\\Tarnwell\\textures \"hd\" #2";
  const std::string keys_value = "E,Space+LMB\\'";
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  BuildSettingsSchema();
  ExtraTomlLines().clear();
  FindSetting("texture_path")->value = path_value;
  FindSetting("keybind_a")->value = keys_value;
  ASSERT_TRUE(SaveSettingsToml(path).saved());

  const auto table = ParseToml(ReadBytes(path));
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)["texture_path"].value<std::string>(), path_value);
  EXPECT_EQ((*table)["keybind_a"].value<std::string>(), keys_value);
  EXPECT_EQ((*table)["vsync"].value<bool>(), true);
  EXPECT_EQ((*table)["video_mode_refresh_rate"].value<double>(), 60.0);

  BuildSettingsSchema();
  LoadSettingsToml(path);
  EXPECT_EQ(SettingValue("texture_path"), path_value);
  EXPECT_EQ(SettingValue("keybind_a"), keys_value);
}

// Each awkward file through the repair, a save without changes and a save
// with changes: the result parses, every value the file held stays, the game
// sees every setting, and the changed ones with their new values.
TEST(SettingsTomlFilesTest, AwkwardValidFilesKeepEveryValue) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const fs::path backup = folder.path() / "tarnwell.toml.backup";
  const std::map<std::string, std::string> changes = {
      {"vsync", ""}, {"window_width", "1234"}, {"keybind_b", "Q+E"}};
  for (const AwkwardFile& file : AwkwardFiles()) {
    SCOPED_TRACE(file.name);
    const std::optional<toml::table> original = ParseToml(file.text);
    ASSERT_TRUE(original) << "fixture is not TOML";
    const Leaves before = LeavesOf(*original);
    const auto before_view = GameView(*original);

    // The launcher reads what the game reads.
    WriteBytes(path, file.text);
    BuildSettingsSchema();
    ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
    for (const auto& [key, value] : file.loaded) {
      EXPECT_EQ(SettingValue(key), value != nullptr ? value : SettingDefault(key)) << key;
    }

    // Repair: only top-level settings are added, and the game's values stay.
    BuildSettingsSchema();
    ASSERT_EQ(RepairSettingsToml(path), RepairResult::Repaired);
    EXPECT_EQ(ReadBytes(backup), file.text);
    const std::string repaired = ReadBytes(path);
    const std::optional<toml::table> repaired_table = ParseToml(repaired);
    ASSERT_TRUE(repaired_table) << repaired;
    const Leaves after = LeavesOf(*repaired_table);
    for (const auto& [leaf, value] : before) EXPECT_EQ(LeafOr(after, leaf), value) << leaf;
    for (const auto& [leaf, value] : after) {
      if (before.count(leaf) != 0) continue;
      EXPECT_EQ(leaf.find('/', 1), std::string::npos) << "added below the top level: " << leaf;
      EXPECT_NE(SettingDefault(leaf.substr(1)), nullptr) << leaf;
    }
    const auto repaired_view = GameView(*repaired_table);
    for (const auto& [name, value] : before_view) EXPECT_EQ(repaired_view.at(name), value) << name;
    for (const SettingEntry& row : SettingsSchema()) {
      if (IsLauncherIniSetting(row.key) || original->contains(row.key)) continue;
      EXPECT_EQ(repaired_view.count(row.key), 1u) << row.key;
    }
    EXPECT_EQ(RepairSettingsToml(path), RepairResult::Unchanged);

    // Saving what was loaded changes no value the file held.
    WriteBytes(path, file.text);
    BuildSettingsSchema();
    LoadSettingsToml(path);
    ASSERT_TRUE(SaveSettingsToml(path).saved());
    const std::optional<toml::table> saved = ParseToml(ReadBytes(path));
    ASSERT_TRUE(saved) << ReadBytes(path);
    const Leaves saved_leaves = LeavesOf(*saved);
    for (const auto& [leaf, value] : before) EXPECT_EQ(LeafOr(saved_leaves, leaf), value) << leaf;
    EXPECT_EQ(GameView(*saved).at("game_data_root"), "./assets");

    // Saving changed values: the game reads the new ones, all else stays.
    WriteBytes(path, file.text);
    BuildSettingsSchema();
    LoadSettingsToml(path);
    std::map<std::string, std::string> wanted;
    for (const auto& [key, value] : changes) {
      wanted[key] = !value.empty() ? value : SettingValue(key) == "true" ? "false" : "true";
      FindSetting(key)->value = wanted[key];
    }
    ASSERT_TRUE(SaveSettingsToml(path).saved());
    EXPECT_EQ(ReadBytes(backup), file.text);
    const std::optional<toml::table> changed = ParseToml(ReadBytes(path));
    ASSERT_TRUE(changed) << ReadBytes(path);
    const auto changed_view = GameView(*changed);
    for (const auto& [key, value] : wanted) EXPECT_EQ(changed_view.at(key), value) << key;
    const Leaves changed_leaves = LeavesOf(*changed);
    for (const auto& [leaf, value] : before) {
      const std::string name = leaf.substr(leaf.rfind('/') + 1);
      const bool game_reads =
          leaf.find('#') == std::string::npos && leaf.rfind("/log_levels/", 0) != 0;
      if (changes.count(name) != 0 && game_reads) continue;
      EXPECT_EQ(LeafOr(changed_leaves, leaf), value) << leaf;
    }
  }
}

// Settings of every type for the random files, each given in several places.
struct RandomSetting {
  const char* key;
  std::vector<std::string> values;  // as written in the file
  const char* changed;              // a value no file holds
};

const std::vector<RandomSetting>& RandomSettings() {
  static const std::vector<RandomSetting> settings = {
      {"vsync", {"true", "false"}, nullptr},
      {"fullscreen", {"true", "false"}, nullptr},
      {"window_width", {"0", "640", "1920", "8192"}, "4321"},
      {"mnk_sensitivity", {"0.5", "1.5", "2.0", "1e0"}, "4.75"},
      {"keybind_a", {"\"Q\"", "'E,Space'", "\"Shift+Left\"", "\"\""}, "Z+X"},
      {"log_level", {"\"info\"", "'debug'", "\"trace\""}, "warn"},
  };
  return settings;
}

// A valid settings file of random shape: top-level keys, dotted keys and
// inline tables, then tables in random order, some nested, one named for a
// setting, one below it, tables and dotted keys named for the launcher.ini
// rows (which are no settings of the game's), [log_levels] and an array of
// tables. Every table holds a random choice of the settings.
std::string RandomSettingsFile(std::mt19937& random) {
  const auto chance = [&random](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  const auto pick = [&random](const std::vector<std::string>& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
  };
  const std::string eol = chance(50) ? "\r\n" : "\n";
  const auto keys = [&](int percent, const char* skip) {
    std::vector<const RandomSetting*> chosen;
    for (const RandomSetting& setting : RandomSettings()) {
      if (chance(percent) && (skip == nullptr || std::string(setting.key) != skip)) {
        chosen.push_back(&setting);
      }
    }
    std::shuffle(chosen.begin(), chosen.end(), random);
    std::string lines;
    for (const RandomSetting* setting : chosen) {
      lines += std::string(setting->key) + " = " + pick(setting->values) + eol;
    }
    if (chance(30)) lines += "my_key = 1" + eol;
    return lines;
  };
  const auto inline_key = [&] {
    const RandomSetting& setting =
        RandomSettings()[std::uniform_int_distribution<std::size_t>(0, 5)(random)];
    return std::string(setting.key) + " = " + pick(setting.values);
  };
  std::vector<std::string> tables = {"[video]",
                                     "[GPU]",
                                     "[a.b]",
                                     "[a]",
                                     "[Display.x]",
                                     "[log_levels]",
                                     "[vsync]",
                                     "[[mods]]",
                                     "[z.fullscreen]",
                                     "[launcher_language]",
                                     "[launcher_share_shader_cache.video]",
                                     "[launcher_prompt_style]",
                                     "[[launcher_prompt_style.mods]]"};
  std::shuffle(tables.begin(), tables.end(), random);
  tables.resize(std::uniform_int_distribution<std::size_t>(1, tables.size())(random));
  const auto chosen = [&tables](const char* header) {
    return std::find(tables.begin(), tables.end(), header) != tables.end();
  };

  std::string file = chance(30) ? "# my settings" + eol : "";
  file += keys(50, chosen("[vsync]") ? "vsync" : nullptr);
  if (chance(30)) file += "dot." + inline_key() + eol;
  // The table that these dotted keys make is closed to a header of the same name.
  if (chance(40)) file += "launcher_steam_overlay." + inline_key() + eol;
  if (chance(30) && !chosen("[launcher_language]")) {
    file += "launcher_language = { " + inline_key() + " }" + eol;
  }
  if (chance(30)) file += "inl = { " + inline_key() + ", deep = { " + inline_key() + " } }" + eol;
  for (const std::string& header : tables) {
    file += eol + header + eol + keys(40, nullptr);
    if (header == "[[mods]]" && chance(50)) file += header + eol + keys(40, nullptr);
  }
  return file;
}

// The value a setting holds in the launcher and in the game agree: numbers
// by value, all else as text.
void ExpectSameValue(const std::string& key, const std::string& launcher, const std::string& game) {
  if (key == "mnk_sensitivity") {
    EXPECT_EQ(std::strtod(launcher.c_str(), nullptr), std::strtod(game.c_str(), nullptr)) << key;
  } else {
    EXPECT_EQ(launcher, game) << key;
  }
}

// The settings whose first value in the file is a table or an array: the
// game takes none, and the launcher cannot write one.
std::set<std::string> TakenNames(const toml::table& table) {
  std::set<std::string> taken;
  const std::vector<rex::TomlSettingValue> values =
      rex::SettingValuesInFileOrder(table, IsGameSetting);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].first == i && !GameText(*values[i].node)) {
      taken.insert(std::string(values[i].name));
    }
  }
  return taken;
}

// The value the settings dialog shows for a row: its checkbox, the option
// its list selects, or the text of its field.
std::string DialogShows(const SettingEntry& row) {
  switch (row.type) {
    case SettingType::Bool:
      return IsChecked(row.value) ? "true" : "false";
    case SettingType::Choice: {
      const ChoiceList list = DialogChoices(row);
      return list.options[static_cast<std::size_t>(list.selected)].first;
    }
    default:
      return row.value;
  }
}

// Files with settings in several tables, compared with the game's reader:
// the dialog shows the value the game takes for each setting, a save
// changes the value the game takes and no other (nor writes a launcher.ini
// row), the dialog shows the saved values, and a second save writes the same
// bytes.
TEST(SettingsTomlFilesTest, RandomFilesAreReadAndSavedAsTheGameReadsThem) {
  std::mt19937 random(29);
  int with_repeats = 0;
  for (int n = 0; n < 400; ++n) {
    const std::string text = RandomSettingsFile(random);
    SCOPED_TRACE(text);
    const std::optional<toml::table> table = ParseToml(text);
    ASSERT_TRUE(table) << "the generator wrote no TOML";
    const std::map<std::string, std::string> before = GameView(*table);
    const std::set<std::string> taken = TakenNames(*table);
    bool repeats = false;
    for (const RandomSetting& setting : RandomSettings()) {
      std::size_t at = 0;
      int copies = 0;
      while ((at = text.find(std::string(setting.key) + " = ", at)) != std::string::npos) {
        ++copies;
        ++at;
      }
      repeats = repeats || copies > 1;
    }
    with_repeats += repeats ? 1 : 0;

    BuildSettingsSchema();
    LoadSettingsTomlText(text);
    FillLauncherRows();
    std::map<std::string, std::string> wanted;
    for (const RandomSetting& setting : RandomSettings()) {
      const auto found = before.find(setting.key);
      const std::string shown = DialogShows(*FindSetting(setting.key));
      ExpectSameValue(setting.key, shown,
                      found != before.end() ? found->second : SettingDefault(setting.key));
      if (taken.count(setting.key) != 0) continue;
      wanted[setting.key] = setting.changed != nullptr ? setting.changed
                            : shown == "true"          ? "false"
                                                       : "true";
      FindSetting(setting.key)->value = wanted[setting.key];
    }
    FindSetting("launcher_steam_overlay")->value = "off";
    FindSetting("launcher_prompt_style")->value = "xbox";

    std::string saved;
    const SaveResult result = SaveSettingsTomlText(&text, saved);
    ASSERT_TRUE(result.saved()) << static_cast<int>(result.status) << " " << result.key;
    EXPECT_FALSE(result.game_refusal);
    const std::optional<toml::table> saved_table = ParseToml(saved);
    ASSERT_TRUE(saved_table) << saved;
    const std::map<std::string, std::string> after = GameView(*saved_table);
    for (const auto& [key, value] : wanted) {
      ASSERT_EQ(after.count(key), 1u) << key;
      ExpectSameValue(key, value, after.at(key));
    }
    for (const auto& [key, value] : before) {
      if (wanted.count(key) == 0 && key != "game_data_root") {
        EXPECT_EQ(after.at(key), value) << key;
      }
    }
    for (const SettingEntry& row : SettingsSchema()) {
      if (IsLauncherIniSetting(row.key)) {
        EXPECT_EQ(after.count(row.key), before.count(row.key));
      }
    }

    BuildSettingsSchema();
    LoadSettingsTomlText(saved);
    FillLauncherRows();
    for (const auto& [key, value] : wanted) {
      ExpectSameValue(key, value, DialogShows(*FindSetting(key)));
    }
    std::string again;
    ASSERT_TRUE(SaveSettingsTomlText(&saved, again).saved());
    EXPECT_EQ(again, saved) << "a second save changed the file";
  }
  EXPECT_GT(with_repeats, 100) << "too few files give a setting twice";
}

// A key repeated in one table is what the repair drops; the same name in
// another table, or in another element of an array of tables, is no repeat.
TEST(SettingsTomlFilesTest, RepeatedKeysCountPerTable) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string original =
      "[GPU]\nvsync = true\nwindow_width = 1\nvsync = false\n[Display]\nvsync = true\n"
      "[[mods]]\nname = \"a\"\n[[mods]]\nname = \"b\"\nname = \"c\"\n";
  WriteBytes(path, original);
  ASSERT_FALSE(ParseToml(original));
  BuildSettingsSchema();
  ASSERT_EQ(RepairSettingsToml(path), RepairResult::Repaired);
  const std::string repaired = ReadBytes(path);
  const std::optional<toml::table> table = ParseToml(repaired);
  ASSERT_TRUE(table) << repaired;
  EXPECT_EQ((*table)["GPU"]["vsync"].value<bool>(), true);
  EXPECT_EQ((*table)["GPU"]["window_width"].value<int64_t>(), 1);
  EXPECT_EQ((*table)["Display"]["vsync"].value<bool>(), true);
  EXPECT_EQ((*table)["mods"][0]["name"].value<std::string>(), "a");
  EXPECT_EQ((*table)["mods"][1]["name"].value<std::string>(), "b");
  EXPECT_EQ(repaired.rfind("# Auto-deduplicated by TWLauncher\r\n", 0), 0u);
}

// Start-up leaves such a file alone and names its first bad line; a save
// changes only the values that changed and adds the missing settings in front
// of the first header, and every other byte stays, the stray lines included
// (and the lines a lone CR ends). The save says where the game's reader still
// stops in the saved file.
TEST(SettingsTomlFilesTest, StrayLinesStayAndTheSettingsAreEditedInPlace) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const fs::path backup = folder.path() / "tarnwell.toml.backup";
  const std::string block_start = "\r\n# Auto-generated by TWLauncher\r\n";
  const std::string block_end = "game_data_root = \"./assets\"\r\n";
  for (const StrayFile& file : StrayFiles()) {
    SCOPED_TRACE(file.name);
    ASSERT_FALSE(ParseToml(file.text)) << "fixture is TOML";
    fs::remove(backup);
    WriteBytes(path, file.text);
    BuildSettingsSchema();
    BadTomlLine bad;
    EXPECT_EQ(RepairSettingsToml(path, &bad), RepairResult::NotToml);
    EXPECT_EQ(bad.number, file.bad_line);
    EXPECT_EQ(bad.text, file.bad_text);
    const BadTomlReason reason =
        file.lone_carriage_return ? BadTomlReason::LoneCarriageReturn : BadTomlReason::Syntax;
    EXPECT_EQ(bad.reason, reason);
    EXPECT_EQ(ReadBytes(path), file.text);
    EXPECT_FALSE(fs::exists(backup));

    BuildSettingsSchema();
    ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
    EXPECT_EQ(SettingValue("vsync"), "false");
    const std::string texture_path = SettingValue("texture_path");
    FindSetting("vsync")->value = "true";
    FindSetting("window_width")->value = "1600";
    const SaveResult result = SaveSettingsToml(path);
    ASSERT_TRUE(result.saved());
    EXPECT_EQ(ReadBytes(backup), file.text);
    const std::optional<BadTomlLine> refusal = GameTomlRefusal(ReadBytes(path));
    ASSERT_TRUE(refusal && result.game_refusal);
    EXPECT_EQ(result.game_refusal->number, refusal->number);
    EXPECT_EQ(result.game_refusal->text, file.bad_text);
    EXPECT_EQ(result.game_refusal->reason, reason);

    // Without the added block, the file is the player's with one value changed.
    std::string saved = ReadBytes(path);
    const std::size_t block = saved.find(block_start);
    ASSERT_NE(block, std::string::npos) << saved;
    const std::size_t after_block = saved.find(block_end, block) + block_end.size();
    const std::string added = saved.substr(block, after_block - block);
    EXPECT_EQ(saved[after_block], '[') << "added in front of the first header";
    std::string expected = file.text;
    expected.replace(expected.find("false"), 5, "true");
    EXPECT_EQ(saved.erase(block, after_block - block), expected);
    const std::optional<toml::table> added_table = ParseToml(added);
    ASSERT_TRUE(added_table) << added;
    EXPECT_EQ((*added_table)["window_width"].value<int64_t>(), 1600);
    EXPECT_FALSE(added_table->contains("vsync"));
    EXPECT_EQ(added_table->contains("texture_path"),
              file.text.find("texture_path") == std::string::npos);

    BuildSettingsSchema();
    LoadSettingsToml(path);
    EXPECT_EQ(SettingValue("vsync"), "true");
    EXPECT_EQ(SettingValue("window_width"), "1600");
    EXPECT_EQ(SettingValue("texture_path"), texture_path);
    const std::string twice = ReadBytes(path);
    fs::remove(backup);
    ASSERT_TRUE(SaveSettingsToml(path).saved());
    EXPECT_EQ(ReadBytes(path), twice) << "a save without changes writes nothing";
    EXPECT_FALSE(fs::exists(backup));
  }
}

// A setting line that is no TOML gets a new value only when the value
// changed: an old launcher's "window_width =" stays until the player types
// one. A save that mends the last such line also drops repeated keys, so that
// the game reads the file at once.
TEST(SettingsTomlFilesTest, SettingLinesThatAreNotTomlChangeOnlyWithTheirValue) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  std::string rest;
  for (const std::string& line : KeyLines({"window_width", "keybind_a"})) rest += line + "\r\n";
  const std::string lines =
      "window_width =\r\nvsync = false\r\nkeybind_a = \"Q # two keys\r\nvsync = true\r\n";
  WriteBytes(path, lines + "[GPU]\r\n" + rest);
  BuildSettingsSchema();
  LoadSettingsToml(path);
  EXPECT_EQ(SettingValue("window_width"), "");
  EXPECT_EQ(SettingValue("keybind_a"), "\"Q");
  FindSetting("keybind_b")->value = "Z";
  ASSERT_TRUE(SaveSettingsToml(path).saved());
  EXPECT_EQ(ReadBytes(path).substr(0, lines.size()), lines);

  BuildSettingsSchema();
  LoadSettingsToml(path);
  FindSetting("window_width")->value = "1600";
  FindSetting("keybind_a")->value = "E";
  ASSERT_TRUE(SaveSettingsToml(path).saved());
  const std::string saved = ReadBytes(path);
  const std::string edited =
      "# Auto-deduplicated by TWLauncher\r\nwindow_width = 1600\r\nvsync = false\r\nkeybind_a = "
      "\"E\" # two keys\r\n\r\n# Auto-generated by TWLauncher\r\ngame_data_root = "
      "\"./assets\"\r\n[GPU]\r\n";
  EXPECT_EQ(saved.substr(0, edited.size()), edited);
  EXPECT_TRUE(ParseToml(saved)) << saved;
}

// Where an edit in place could not be told apart from damage, or a changed
// value has no place in the file, the save writes nothing and says why.
TEST(SettingsTomlFilesTest, FilesThatCannotBeEditedSafelyAreLeftWhole) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string utf16("\xFF\xFEv\0s\0y\0n\0c\0 \0=\0 \0f\0a\0l\0s\0e\0\r\0\n\0", 30);
  std::string all_keys;
  for (const std::string& line : KeyLines()) all_keys += line + "\r\n";
  all_keys += "game_data_root = \"./assets\"\r\n";
  const std::string string_opened = "notes = \"\"\"\r\nmore text\r\n";
  const std::string unclosed = all_keys + string_opened + "vsync = false\r\n";
  const struct {
    const char* name;
    std::string text;
    const char* key;
    const char* value;
    SaveStatus status;
    std::size_t line;
    const char* saved_line = nullptr;  // Saved: the line the edit wrote
  } cases[] = {
      {"UTF-16", utf16, "keybind_a", "Q", SaveStatus::Utf16Text, 0},
      {"edit after an unclosed string", string_opened + all_keys, "vsync", "false",
       SaveStatus::UnclosedString, 1},
      {"edit before an unclosed string", unclosed, "keybind_a", "Q", SaveStatus::Saved, 0,
       "keybind_a = \"Q\""},
      // The game takes the first copy, so the one after the string stays.
      {"a copy after an unclosed string", unclosed, "vsync", "false", SaveStatus::Saved, 0,
       "vsync = false"},
      {"keys added after an unclosed string", "notes = '''\nwindow_width = 5\n", "keybind_a", "Q",
       SaveStatus::UnclosedString, 1},
      {"a changed name that is a table", "keybind_a.x = 1\n", "keybind_a", "Q",
       SaveStatus::NameTaken, 0},
      {"a changed name whose value is an array", "vsync = [true]\n[GPU]\n", "vsync", "false",
       SaveStatus::NameTaken, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path.string() + ".backup");
    WriteBytes(path, c.text);
    BuildSettingsSchema();
    LoadSettingsToml(path);
    FindSetting(c.key)->value = c.value;
    const SaveResult result = SaveSettingsToml(path);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.key, c.status == SaveStatus::NameTaken ? c.key : "");
    if (c.status != SaveStatus::Saved) {
      EXPECT_EQ(ReadBytes(path), c.text);
      EXPECT_FALSE(fs::exists(path.string() + ".backup"));
      continue;
    }
    std::string expected = c.text;
    const std::size_t at = expected.find("\n" + std::string(c.key) + " = ") + 1;
    expected.replace(at, expected.find('\r', at) - at, c.saved_line);
    EXPECT_EQ(ReadBytes(path), expected);
  }
}

// A value nested past the game's limit makes the file no TOML for the
// launcher too, and the line named is where the game's reader stops: the
// 257th value's, or the first line break inside an inline table, which it
// takes nowhere. Inline tables that deep also nest their keys too deeply,
// which the game finds first, at the 257th key. At any depth the scanner
// neither recurses without bound nor slows down, and the rest of the file is
// still read; it is edited unless its keys are too deep.
TEST(SettingsTomlFilesTest, DeepNestingIsNotTomlAtAnyDepth) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  for (const Nesting nesting : {Nesting::Arrays, Nesting::InlineTables}) {
    for (const std::size_t depth : {256u, 257u, 20000u, 200000u}) {
      for (const bool one_line : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << (nesting == Nesting::Arrays ? "arrays " : "inline tables ") << depth
                     << (one_line ? " on one line" : " on lines"));
        const std::string text = DeeplyNestedFile(nesting, depth, one_line);
        const bool keys_too_deep = nesting == Nesting::InlineTables && depth > kMaxTomlValueDepth;
        std::size_t bad_line = 0;
        if (keys_too_deep) {
          bad_line = one_line ? 1 : rex::kMaxTomlKeyDepth + 1;
        } else if (nesting == Nesting::InlineTables && !one_line) {
          bad_line = 1;
        } else if (depth > kMaxTomlValueDepth) {
          bad_line = one_line ? 1 : kMaxTomlValueDepth + 1;
        }
        WriteBytes(path, text);
        BuildSettingsSchema();
        BadTomlLine bad;
        EXPECT_EQ(RepairSettingsToml(path, &bad),
                  bad_line != 0 ? RepairResult::NotToml : RepairResult::Repaired);
        EXPECT_EQ(bad.number, bad_line);

        WriteBytes(path, text);
        BuildSettingsSchema();
        LoadSettingsToml(path);
        EXPECT_EQ(SettingValue("vsync"), "false");
        FindSetting("vsync")->value = "true";
        const SaveResult saved = SaveSettingsToml(path);
        if (keys_too_deep) {
          EXPECT_EQ(saved.status, SaveStatus::KeysTooDeep);
          EXPECT_EQ(saved.line, bad_line);
          EXPECT_TRUE(ReadBytes(path) == text);
          continue;
        }
        ASSERT_TRUE(saved.saved());
        const std::string value = text.substr(0, text.find("\nvsync"));
        EXPECT_EQ(ReadBytes(path).substr(0, value.size()), value) << "the deep value stays";
        // The edit is kept, and the player is told the game still stops there.
        EXPECT_EQ(saved.game_refusal.has_value(), bad_line != 0);
        if (saved.game_refusal) {
          EXPECT_EQ(saved.game_refusal->number, bad_line);
        }
        BuildSettingsSchema();
        LoadSettingsToml(path);
        EXPECT_EQ(SettingValue("vsync"), "true");
      }
    }
  }
}

// A key deeper than the game reads, in any of the forms that build depth,
// makes the file no TOML: start-up names the line and leaves the file alone,
// and a save refuses with that line. A key at the game's bound is read and
// saved as any other. At 50,000 levels nothing recurses per level.
TEST(SettingsTomlFilesTest, KeysDeeperThanTheGameReadsAreNotToml) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const fs::path backup = folder.path() / "tarnwell.toml.backup";
  for (const auto [form, depth] : DeepKeyCases(50000)) {
    SCOPED_TRACE(::testing::Message() << "form " << static_cast<int>(form) << ", " << depth);
    const DeepKeyFile file = DeepKeyFileOf(form, depth);
    const bool refused = depth > rex::kMaxTomlKeyDepth;
    EXPECT_EQ(ScanToml(file.text).Understood(), !refused);
    fs::remove(backup);
    WriteBytes(path, file.text);
    BuildSettingsSchema();
    BadTomlLine bad;
    ASSERT_EQ(RepairSettingsToml(path, &bad),
              refused ? RepairResult::NotToml : RepairResult::Repaired);
    if (refused) {
      EXPECT_EQ(bad.number, file.deepest_line);
      EXPECT_TRUE(bad.text == SplitLines(file.text)[bad.number - 1].text) << "the line named";
      EXPECT_EQ(ReadBytes(path), file.text);
      EXPECT_FALSE(fs::exists(backup));
    } else {
      EXPECT_TRUE(GameReadsToml(ReadBytes(path)));
    }

    WriteBytes(path, file.text);
    fs::remove(backup);
    BuildSettingsSchema();
    ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
    EXPECT_EQ(SettingValue("vsync"), "false");
    FindSetting("vsync")->value = "true";
    const SaveResult saved = SaveSettingsToml(path);
    if (refused) {
      EXPECT_EQ(saved.status, SaveStatus::KeysTooDeep);
      EXPECT_EQ(saved.line, file.deepest_line);
      EXPECT_EQ(ReadBytes(path), file.text);
      EXPECT_FALSE(fs::exists(backup));
    } else {
      ASSERT_TRUE(saved.saved());
      const std::optional<toml::table> table = ParseToml(ReadBytes(path));
      ASSERT_TRUE(table);
      EXPECT_EQ((*table)["vsync"].value<bool>(), true);
    }
  }
}

// A header at the game's bound, with many statements below it, stays one
// copy: a copy of its path for each of them made a file of 16 MiB cost tens
// of gigabytes. The statements are read, saved and repaired as any others.
TEST(SettingsTomlFilesTest, ManyStatementsBelowADeepHeaderShareItsPath) {
  const std::string header = "[" + testing::DottedKey(rex::kMaxTomlKeyDepth - 1) + "]\n";
  std::string text = "vsync = false\nstray words\n" + header;
  for (int i = 0; i < 20000; ++i) text += "key" + std::to_string(i) + " = 1\nwindow_width = 5\n";
  const TomlDocument document = ScanToml(text);
  ASSERT_EQ(document.statements.size(), 40003u);
  EXPECT_EQ(document.statements[3].Table().size(), rex::kMaxTomlKeyDepth - 1);
  EXPECT_EQ(document.statements[3].table, document.statements.back().table);

  BuildSettingsSchema();
  LoadSettingsTomlText(text);
  EXPECT_EQ(SettingValue("window_width"), "5");
  FindSetting("vsync")->value = "true";
  std::string saved;
  ASSERT_TRUE(SaveSettingsTomlText(&text, saved).saved());
  const std::string below = text.substr(text.find(header));
  EXPECT_EQ(saved.rfind("vsync = true\nstray words\n", 0), 0u);
  ASSERT_GT(saved.size(), below.size());
  EXPECT_TRUE(saved.compare(saved.size() - below.size(), below.size(), below) == 0);
  std::string repaired;
  BadTomlLine bad;
  EXPECT_EQ(RepairSettingsTomlText(text, repaired, &bad), RepairResult::NotToml);
  EXPECT_EQ(bad.number, 2u);
}

// Saving what was saved gives the same bytes, with the table's values
// unchanged and after a change: for the file the fuzzer found (keys added in
// front of the next header were too deep for the game below a broken header
// of the game's depth, so the second save was refused) and for the tests'
// other files.
TEST(SettingsTomlFilesTest, SavingWhatWasSavedGivesTheSameBytes) {
  std::vector<std::string> files = {testing::UnstableSaveFile()};
  for (const AwkwardFile& file : AwkwardFiles()) files.push_back(file.text);
  for (const StrayFile& file : StrayFiles()) files.push_back(file.text);
  for (const std::string& text : files) {
    SCOPED_TRACE(text.substr(0, 200));
    for (const bool change : {false, true}) {
      BuildSettingsSchema();
      LoadSettingsTomlText(text);
      const std::string window_width = change ? "1234" : SettingValue("window_width");
      FindSetting("window_width")->value = window_width;
      std::string saved;
      const SaveResult first = SaveSettingsTomlText(&text, saved);
      ASSERT_TRUE(first.saved()) << static_cast<int>(first.status);
      EXPECT_FALSE(rex::LineOfTooDeepKey(saved)) << "a save made a key too deep for the game";
      BuildSettingsSchema();
      LoadSettingsTomlText(saved);
      EXPECT_EQ(SettingValue("window_width"), window_width);
      std::string again;
      const SaveResult second = SaveSettingsTomlText(&saved, again);
      ASSERT_TRUE(second.saved()) << static_cast<int>(second.status) << " at line " << second.line;
      EXPECT_EQ(again, saved);
    }
  }
}

TEST(SettingsTomlFilesTest, ReadOnlyFileIsLeftAlone) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  const std::string original = "vsync = false\n";
  WriteBytes(path, original);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::perms before = fs::status(path).permissions();
  BuildSettingsSchema();
  EXPECT_EQ(RepairSettingsToml(path), RepairResult::ReadOnly);
  BuildSettingsSchema();
  LoadSettingsToml(path);
  FindSetting("vsync")->value = "true";
  EXPECT_FALSE(SaveSettingsToml(path).saved());
  EXPECT_EQ(ReadBytes(path), original);
  EXPECT_EQ(fs::status(path).permissions(), before);
  EXPECT_FALSE(fs::exists(path.string() + ".backup"));
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// The settings a save or the repair would add to a file just below the
// game's limit would take it past, and the game would read none of its
// values: the file stays as the game reads it, and the save says why.
TEST(SettingsTomlFilesTest, SaveAndRepairNeverGrowAFilePastTheGamesLimit) {
  std::string text = "vsync = false\r\n# ";
  text += std::string(rex::kMaxSettingsFileBytes - 100 - text.size(), 'x') + "\r\n";
  BuildSettingsSchema();
  std::string repaired;
  EXPECT_EQ(RepairSettingsTomlText(text, repaired), RepairResult::Unchanged);
  FindSetting("vsync")->value = "true";
  std::string saved;
  const SaveResult result = SaveSettingsTomlText(&text, saved);
  EXPECT_EQ(result.status, SaveStatus::TooLarge);
  EXPECT_GT(result.file_size, rex::kMaxSettingsFileBytes);
}

TEST(SettingsTextTest, TrimSpaceAndIsNumericText) {
  EXPECT_EQ(TrimSpace(" \t\r\nvalue x \r\n"), "value x");
  EXPECT_EQ(TrimSpace(" \t "), "");
  for (const char* numeric : {"12", "-1", "+3", "1.5", "1.", ".5", "0"}) {
    EXPECT_TRUE(IsNumericText(numeric)) << numeric;
  }
  for (const char* other : {"", "-", "+", "1e5", "1.2.3", " 1", "rov", "--1"}) {
    EXPECT_FALSE(IsNumericText(other)) << other;
  }
}

}  // namespace
}  // namespace launcher
