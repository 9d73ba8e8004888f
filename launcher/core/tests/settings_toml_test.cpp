#include "core/settings_toml.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <optional>
#include <set>

#include "core/settings_schema.h"
#include "temp_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

constexpr const char* kSeedBlockStart =
    "\r\n# Auto-tuned defaults (seeded by launcher \xE2\x80\x94 self-heals F4 SaveConfig "
    "wipes)\r\n";

std::optional<toml::table> ParseToml(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// Every tarnwell.toml row as "key = value" in its written form, except `skip`.
std::vector<std::string> KeyLines(const std::set<std::string>& skip = {}) {
  BuildSettingsSchema();
  std::vector<std::string> lines;
  for (const SettingEntry& row : SettingsSchema()) {
    if (IsLauncherIniSetting(row.key) || skip.count(row.key) != 0) continue;
    lines.push_back(row.key + " = " + FormatTomlValue(row));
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

TEST(RepairSettingsTomlTest, DuplicateKeepsTheValueTheReadersKeep) {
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
  EXPECT_EQ(SettingValue("vsync"), "false");

  BuildSettingsSchema();
  EXPECT_EQ(RepairSettingsToml(path), RepairResult::Repaired);
  const std::string repaired = ReadBytes(path);
  EXPECT_EQ(repaired, "# Auto-deduplicated by TWLauncher\r\n# mine\r\n\r\n" + rest +
                          "vsync = false  # later\r\n[GPU]\r\nx = 1\r\n");
  EXPECT_TRUE(ParseToml(repaired));
  BuildSettingsSchema();
  LoadSettingsToml(path);
  EXPECT_EQ(SettingValue("vsync"), "false");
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
       bom + "vsync = true\r\nkeybind_a = \"Q\"\r\n" + rest + "vsync = false\r\n",
       bom + deduplicated + "keybind_a = \"Q\"\r\n" + rest + "vsync = false\r\n"},
      {"quoted and bare copies",
       "\"vsync\" = true\r\n\"keybind_a\" = \"Q\"\r\n" + rest + "vsync = false\r\n",
       deduplicated + "\"keybind_a\" = \"Q\"\r\n" + rest + "vsync = false\r\n"},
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
    ASSERT_TRUE(SaveSettingsToml(path));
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
  EXPECT_FALSE(SaveSettingsToml(unreadable));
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
  EXPECT_FALSE(SaveSettingsToml(path));
  EXPECT_EQ(ReadBytes(path), original);
}

TEST(SaveSettingsTomlTest, RoundTripThroughLoadAndSave) {
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  std::string original = PlayerFile();
  original +=
      "\r\ngame_data_root = \"D:/elsewhere\"\r\nmy_option = 6\r\nlauncher_language = uk\r\n";
  WriteBytes(path, original);

  BuildSettingsSchema();
  ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
  EXPECT_EQ(ExtraTomlLines(), (std::vector<std::string>{"my_option = 5 # note", "my_option = 6"}));
  EXPECT_EQ(SettingValue("launcher_language"), "uk");
  ASSERT_TRUE(SaveSettingsToml(path));
  EXPECT_EQ(ReadBytes(fs::path(path.string() + ".backup")), original);
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  const std::string saved = ReadBytes(path);
  const std::vector<std::string> lines = KeyLines();
  std::string expected = "# Auto-generated by TWLauncher\r\n";
  for (const std::string& line : lines) expected += line + "\r\n";
  expected += "game_data_root = \"./assets\"\r\nmy_option = 6\r\n";
  EXPECT_EQ(saved, expected);
  const auto table = ParseToml(saved);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 97u);  // 95 rows, game_data_root, my_option

  BuildSettingsSchema();
  LoadSettingsToml(path);
  ASSERT_TRUE(SaveSettingsToml(path));
  EXPECT_EQ(ReadBytes(path), saved);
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
      {"video_mode_refresh_rate", "1e3", "1e3"},
      {"present_fsr_sharpness_reduction", "2.5", "2.5"},
      // Bare values the game could not parse fall back to the row's default.
      {"present_fsr_sharpness_reduction", "1.", "1.6"},
      {"present_fsr_sharpness_reduction", "", "1.6"},
      {"window_width", "", "0"},
      {"window_width", "wide", "0"},
      {"window_width", "007", "0"},
      {"window_width", "-5", "-5"},
      {"vsync", "yes", "true"},
      {"monitor", "1", "1"},
      {"monitor", "1.2.3", "\"1.2.3\""},
      {"d3d12_adapter", "-1", "-1"},
      {"resolution_scale", ".5", "2"},
      {"render_target_path_d3d12", "", "\"\""},
      {"log_level", "info", "\"info\""},
      {"keybind_a", "E,Space+LMB", "\"E,Space+LMB\""},
      {"texture_path", "C:\\Games\\Tarnwell \"hd\"\t#1",
       "\"C:\\\\Games\\\\Tarnwell \\\"hd\\\"\\t#1\""},
  };
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  BuildSettingsSchema();
  for (const Case& c : cases) {
    BuildSettingsSchema();
    FindSetting(c.key)->value = c.value;
    ASSERT_TRUE(SaveSettingsToml(path));
    const std::string saved = ReadBytes(path);
    EXPECT_EQ(LineOf(saved, c.key), c.written) << c.key << " = " << c.value;
    EXPECT_TRUE(ParseToml(saved)) << c.key << " = " << c.value;
  }
}

TEST(SaveSettingsTomlTest, QuotedValuesSurviveTheGameAndTheLauncher) {
  const std::string path_value = "C:\\Program Files\\Tarnwell\\textures \"hd\" #2";
  const std::string keys_value = "E,Space+LMB\\'";
  TempFolder folder;
  const fs::path path = folder.path() / "tarnwell.toml";
  BuildSettingsSchema();
  FindSetting("texture_path")->value = path_value;
  FindSetting("keybind_a")->value = keys_value;
  ASSERT_TRUE(SaveSettingsToml(path));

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
