/*
 * Follows the settings dialog from its layout to its two files. BuildSettingsSchema sets the
 * shared rows to their defaults, LoadSettingsToml fills them from tarnwell.toml, and
 * ReadLauncherIni followed by FillLauncherRows fills the launcher's own rows. The tests then edit
 * rows through FindSetting, as the dialog's controls would, and SaveDialogSettings stores them in
 * both files. Rows, launcher.ini map and UI language are shared by the process, so a test that
 * skips one of these steps would see values from an earlier one.
 */
#include "core/settings_dialog_model.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/launcher_ini.h"
#include "core/settings_file.h"
#include "core/settings_notices.h"
#include "core/settings_toml.h"
#include "core/settings_toml_repair.h"
#include "core/settings_toml_save.h"
#include "core/text.h"
#include "game_view.h"
#include "settings_file_limit.h"
#include "temp_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::GameViewOf;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Gives two columns of (800 - 54) / 2 = 373 each, the 54 being three margins of 18.
constexpr int32_t kWidth = 800;

TEST(SettingsDialogLayoutTest, ColumnsLabelsAndHeights) {
  BuildSettingsSchema();
  struct Case {
    SettingTab tab;
    std::size_t rows;
    int32_t label_width;
    int32_t height;  // 30 * (lines of the longer column - 1) + 46
  };
  // Rows are split over two columns, the left one taking the odd row: 21 rows make 11 and 10
  // lines, so Graphics is 30 * 10 + 46 = 346 high. Debug and Native use a single column with wider
  // labels, so 10 rows are 10 lines. A tab without rows has no label to measure and keeps a height
  // of 16.
  const Case cases[] = {
      {SettingTab::Graphics, 21, 232, 30 * 10 + 46}, {SettingTab::Advanced, 14, 232, 30 * 6 + 46},
      {SettingTab::Mouse, 16, 232, 30 * 7 + 46},     {SettingTab::Controls, 31, 232, 30 * 15 + 46},
      {SettingTab::Debug, 10, 240, 30 * 9 + 46},     {SettingTab::Experimental, 0, 0, 16},
      {SettingTab::Native, 2, 240, 30 + 46},
  };
  int32_t tallest = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tab));
    const PagePlan page = PlanSettingsPage(kWidth, c.tab);
    ASSERT_EQ(page.controls.size(), c.rows);
    EXPECT_EQ(page.height, c.height);
    // The frame is planned for the tallest page, so one dialog size holds every tab.
    tallest = std::max(tallest, page.height);
    for (const ControlPlan& plan : page.controls) {
      EXPECT_EQ(SettingsSchema()[plan.row].tab, c.tab);
      EXPECT_EQ(plan.label.width, c.label_width);
    }
  }
  // The Controls tab decides the dialog: 16 and 15 lines.
  const PagePlan controls = PlanSettingsPage(kWidth, SettingTab::Controls);
  const int32_t column = (kWidth - 54) / 2;
  // Row 15 is the last of the left column, at 22 + 15 * 30 = 472. Row 16 starts again at the top
  // of the right one, at 18 + 373 + 18 = 409.
  EXPECT_EQ(controls.controls[15].label.x, 18);
  EXPECT_EQ(controls.controls[15].label.y, 30 * 15 + 22);
  EXPECT_EQ(controls.controls[16].label.x, 18 + column + 18);
  EXPECT_EQ(controls.controls[16].label.y, 22);
  // The tallest page is 496 high, and the frame adds 134 around it.
  const DialogFrame frame = PlanDialogFrame(kWidth, tallest);
  EXPECT_EQ(frame.client_height, 630);
  EXPECT_EQ(frame.save.y + frame.save.height + 18, frame.client_height);
  EXPECT_EQ(frame.save.x, kWidth - 240);
  EXPECT_EQ(frame.cancel.x, kWidth - 100);
}

TEST(SettingsDialogLayoutTest, ControlKindsAndPlaces) {
  BuildSettingsSchema();
  const PagePlan graphics = PlanSettingsPage(kWidth, SettingTab::Graphics);
  const PagePlan debug = PlanSettingsPage(kWidth, SettingTab::Debug);
  // An unknown key is recorded as a failure and gives an empty plan, so the test goes on. An
  // ASSERT could not be used here, because it returns without a value.
  const auto find = [](const PagePlan& page, const char* key) {
    for (const ControlPlan& plan : page.controls) {
      if (SettingsSchema()[plan.row].key == key) return plan;
    }
    ADD_FAILURE() << key;
    return ControlPlan{};
  };
  // What a column leaves beside its label: 373 - 240 = 133, the 240 being the label's 232 and a
  // gap of 8.
  const int32_t control_width = (kWidth - 54) / 2 - 240;
  const ControlPlan vsync = find(graphics, "vsync");
  EXPECT_EQ(vsync.kind, ControlKind::Checkbox);
  EXPECT_EQ(vsync.value.x, vsync.label.x + 232 + 8);
  EXPECT_EQ(vsync.value.width, 20);
  const ControlPlan width = find(graphics, "window_width");
  EXPECT_EQ(width.kind, ControlKind::Edit) << "a plain field although it has a range";
  EXPECT_EQ(width.value.width, control_width);
  const ControlPlan softness = find(graphics, "present_fsr_sharpness_reduction");
  EXPECT_EQ(softness.kind, ControlKind::SliderAndNumber);
  // Slider and number box share the 133: the slider takes 55 and the box starts at 61, which
  // leaves 6 between them.
  EXPECT_EQ(softness.slider.width, control_width - 78);
  EXPECT_EQ(softness.value.x, softness.slider.x + control_width - 72);
  EXPECT_EQ(softness.min, 0.0);
  EXPECT_EQ(softness.max, 2.0);
  const ControlPlan path = find(graphics, "render_target_path_d3d12");
  EXPECT_EQ(path.kind, ControlKind::DropDown);
  EXPECT_EQ(path.value.height, 260);
  const ControlPlan files = find(debug, "log_max_files");
  EXPECT_EQ(files.kind, ControlKind::SliderAndNumber);
  // In the single column of this tab a control has 160, not 133, so the slider gets 82.
  EXPECT_EQ(files.slider.width, 160 - 78);
  // A narrow dialog leaves no room for sliders.
  const PagePlan narrow = PlanSettingsPage(600, SettingTab::Graphics);
  EXPECT_EQ(find(narrow, "present_fsr_sharpness_reduction").kind, ControlKind::Number);
}

TEST(SettingsDialogSliderTest, PositionsAndTexts) {
  struct ToPosition {
    const char* value;
    double min, max;
    int32_t position;
  };
  // Positions run from 0 to 1000 and are rounded: 0.003 lies 0.0025 / 0.0495 of the way, 50.5, so
  // 51. Values outside the range stop at its ends, infinity included. Text that is no number, NaN,
  // and a range of no width, which would divide by zero, give 0.
  const ToPosition positions[] = {
      {"1.6", 0, 2, 800},          {"abc", 0, 2, 0},      {"3", 0, 2, 1000}, {"-5", 0, 2, 0},
      {"0.003", 0.0005, 0.05, 51}, {"7", 5, 5, 0},        {"nan", 0, 2, 0},  {"-nan", 0, 2, 0},
      {"inf", 0, 2, 1000},         {"1e999", 0, 2, 1000},
  };
  for (const ToPosition& c : positions) {
    EXPECT_EQ(SliderPosition(c.value, c.min, c.max), c.position) << c.value;
  }
  struct ToText {
    int32_t position;
    double min, max;
    bool integer;
    const char* text;
  };
  // The way back from a position: 333 of 1000 over 0 to 2 is 0.666. Integer rows round, so
  // position 5 of 0 to 100 is 0.5 and becomes 1. A whole result is written without decimals.
  const ToText texts[] = {
      {500, 0, 2, false, "1"},     {333, 0, 2, false, "0.666"}, {333, 0, 2000, true, "666"},
      {1000, 1, 100, true, "100"}, {5, 0, 100, true, "1"},      {0, 0.05, 5, false, "0.05"},
  };
  for (const ToText& c : texts) {
    EXPECT_EQ(SliderValueText(c.position, c.min, c.max, c.integer), c.text) << c.position;
  }
}

TEST(SettingsDialogChoiceTest, UnlistedValueIsKept) {
  BuildSettingsSchema();
  SettingEntry& scale = *FindSetting("anisotropic_override");
  ChoiceList list = DialogChoices(scale);
  EXPECT_EQ(list.options.size(), 7u);
  EXPECT_EQ(list.options[list.selected].second, "4x");
  // 9 is not among the seven choices, so it is added as an eighth with its own text and selected.
  // Without it the drop-down would show another value, and a save could replace the user's.
  scale.value = "9";
  list = DialogChoices(scale);
  ASSERT_EQ(list.options.size(), 8u);
  EXPECT_EQ(list.options[list.selected], (SettingOption{"9", "9"}));
  SettingEntry& path = *FindSetting("render_target_path_d3d12");
  path.value = "";
  EXPECT_EQ(DialogChoices(path).options[DialogChoices(path).selected].second, "Auto (SDK default)");
  // Spelling counts: "true" and "1" tick the box, capitals do not.
  EXPECT_TRUE(IsChecked("true"));
  EXPECT_TRUE(IsChecked("1"));
  EXPECT_FALSE(IsChecked("TRUE"));
}

// Holds the paths of the two settings files for the save tests. folder_ is declared first because
// members are initialised in that order and both paths are built from it.
class SettingsDialogSaveTest : public ::testing::Test {
 protected:
  // A save can switch the whole process to Ukrainian, and later tests compare English texts.
  void TearDown() override { SetUiLanguage(Language::English); }
  TempFolder folder_;
  fs::path toml_ = folder_.path() / "tarnwell.toml";
  fs::path ini_ = folder_.path() / "launcher.ini";
};

TEST_F(SettingsDialogSaveTest, LauncherRowsGoToLauncherIni) {
  // The older launcher_key_prompts = off is shown as the style xbox. OFF in capitals is not off,
  // so the overlay row reads on, and the absent language falls back to en. shader_cache_shared_fp
  // is no row of the dialog and has to survive the save.
  WriteBytes(ini_,
             "launcher_key_prompts = off\r\nlauncher_steam_overlay = OFF\r\n"
             "launcher_share_shader_cache = on\r\nshader_cache_shared_fp = 0123\r\n");
  WriteBytes(toml_, "vsync = false\r\n");
  BuildSettingsSchema();
  LoadSettingsToml(toml_);
  // The file has to be read first, because the rows are filled from the map.
  ReadLauncherIni(ini_);
  FillLauncherRows();
  EXPECT_EQ(SettingValue("launcher_prompt_style"), "xbox");
  EXPECT_EQ(SettingValue("launcher_steam_overlay"), "on");
  EXPECT_EQ(SettingValue("launcher_share_shader_cache"), "on");
  EXPECT_EQ(SettingValue("launcher_language"), "en");

  FindSetting("launcher_language")->value = "uk";
  FindSetting("vsync")->value = "true";
  const DialogSaveResult result = SaveDialogSettings(toml_, ini_);
  EXPECT_TRUE(result.saved);
  EXPECT_TRUE(result.language_changed);
  EXPECT_EQ(UiLanguage(), Language::Ukrainian);
  ReadLauncherIni(ini_);
  // The whole map is compared, which also shows that launcher_key_prompts is gone once the style
  // is stored under its newer key.
  EXPECT_EQ(LauncherIni(), (LauncherIniMap{{"launcher_language", "uk"},
                                           {"launcher_prompt_style", "xbox"},
                                           {"launcher_share_shader_cache", "on"},
                                           {"launcher_steam_overlay", "on"},
                                           {"shader_cache_shared_fp", "0123"}}));
  EXPECT_NE(ReadBytes(toml_).find("vsync = true\r\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(toml_).find("launcher_"), std::string::npos);

  // The language row still says uk, but that is now the language in use, so nothing changes.
  const DialogSaveResult again = SaveDialogSettings(toml_, ini_);
  EXPECT_TRUE(again.saved);
  EXPECT_FALSE(again.language_changed);
}

// A file that cannot be written, or a typed value the game cannot read:
// neither file is written, and the language stays.
TEST_F(SettingsDialogSaveTest, FailedSaveWritesNothing) {
  // Each case has one reason to fail: 0 is a valid width, so only the read-only file stops the
  // first, and the second file can be written, so only abc stops that one.
  const struct {
    bool read_only;
    const char* window_width;
    SaveStatus status;
  } cases[] = {{true, "0", SaveStatus::WriteFailed}, {false, "abc", SaveStatus::UnreadableValue}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_width);
    WriteBytes(toml_, "vsync = false\r\n");
    if (c.read_only) fs::permissions(toml_, fs::perms::owner_write, fs::perm_options::remove);
    BuildSettingsSchema();
    LoadSettingsToml(toml_);
    // Stands for a launcher.ini that is not there, so that values read by an earlier test do not
    // reach the rows.
    LauncherIni().clear();
    FillLauncherRows();
    FindSetting("launcher_language")->value = "uk";
    FindSetting("vsync")->value = "true";
    FindSetting("window_width")->value = c.window_width;
    const DialogSaveResult result = SaveDialogSettings(toml_, ini_);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.toml.status, c.status);
    EXPECT_FALSE(result.language_changed);
    EXPECT_EQ(UiLanguage(), Language::English);
    // tarnwell.toml has to be saved before launcher.ini is touched; otherwise a refused save would
    // already have stored uk.
    EXPECT_FALSE(fs::exists(ini_));
    EXPECT_EQ(ReadBytes(toml_), "vsync = false\r\n");
    // The next round writes the same file again and needs the permission back.
    fs::permissions(toml_, fs::perms::owner_write, fs::perm_options::add);
  }
}

// Typed values at and past the bounds of their rows, through the dialog's
// save into an existing file and into a new one, then read back with the
// game's reader: a value is saved only when the game reads it as one of its
// row's type (a 64-bit integer, a finite number) within the row's range;
// any other names its row, and nothing is written.
TEST_F(SettingsDialogSaveTest, TypedValuesAreSavedOnlyAsTheGameReadsThem) {
  // The status tells two refusals apart. 9223372036854775807 is still a 64-bit integer and merely
  // above 8192, so it is OutOfRange; one more does not fit and is UnreadableValue. Likewise 1e308
  // is finite and too large, while 1e309 overflows to infinity. 1e-400 goes the other way: it is
  // read as 0, which lies in the range, and is saved. Hexadecimal is accepted, but 1e3 is no
  // integer.
  const struct {
    const char* key;
    const char* typed;
    SaveStatus status;
    double read = 0;  // Saved: what the game reads
  } cases[] = {
      {"window_width", "0", SaveStatus::Saved, 0},
      {"window_width", "8192", SaveStatus::Saved, 8192},
      {"window_width", "0x10", SaveStatus::Saved, 16},
      {"window_width", "8193", SaveStatus::OutOfRange},
      {"window_width", "-1", SaveStatus::OutOfRange},
      {"window_width", "9223372036854775807", SaveStatus::OutOfRange},
      {"window_width", "9223372036854775808", SaveStatus::UnreadableValue},
      {"window_width", "-9223372036854775808", SaveStatus::OutOfRange},
      {"window_width", "-9223372036854775809", SaveStatus::UnreadableValue},
      {"window_width", "99999999999999999999", SaveStatus::UnreadableValue},
      {"window_width", "1e3", SaveStatus::UnreadableValue},
      {"window_width", "12abc", SaveStatus::UnreadableValue},
      {"mnk_deadzone_floor", "32767", SaveStatus::Saved, 32767},
      {"mnk_deadzone_floor", "32768", SaveStatus::OutOfRange},
      {"present_fsr_sharpness_reduction", "2", SaveStatus::Saved, 2},
      {"present_fsr_sharpness_reduction", "0", SaveStatus::Saved, 0},
      {"present_fsr_sharpness_reduction", "1e-400", SaveStatus::Saved, 0},
      {"present_fsr_sharpness_reduction", "2.0001", SaveStatus::OutOfRange},
      {"present_fsr_sharpness_reduction", "-0.5", SaveStatus::OutOfRange},
      {"present_fsr_sharpness_reduction", "1e308", SaveStatus::OutOfRange},
      {"present_fsr_sharpness_reduction", "1e309", SaveStatus::UnreadableValue},
      {"present_fsr_sharpness_reduction", "-1e309", SaveStatus::UnreadableValue},
      {"present_fsr_sharpness_reduction", "1e999", SaveStatus::UnreadableValue},
      {"present_fsr_sharpness_reduction", "inf", SaveStatus::UnreadableValue},
      {"present_fsr_sharpness_reduction", "nan", SaveStatus::UnreadableValue},
      {"tw_mouse_camera_sensitivity", "0.0005", SaveStatus::Saved, 0.0005},
      {"tw_mouse_camera_sensitivity", "0.0004", SaveStatus::OutOfRange},
  };
  // Here window_width stands in a table under a comment, so a save has to deal with a key that is
  // not at the top level.
  const std::string existing = "# mine\r\nvsync = false\r\n[Display]\r\nwindow_width = 1280\r\n";
  for (const auto& c : cases) {
    for (const bool exists : {true, false}) {
      SCOPED_TRACE(std::string(c.key) + " = " + c.typed + (exists ? " into a file" : " anew"));
      // Removes what the round before saved, so "anew" starts without a file.
      fs::remove(toml_);
      if (exists) WriteBytes(toml_, existing);
      BuildSettingsSchema();
      LoadSettingsToml(toml_);
      FindSetting(c.key)->value = c.typed;
      const DialogSaveResult result = SaveDialogSettings(toml_, ini_);
      EXPECT_EQ(result.toml.status, c.status);
      if (c.status != SaveStatus::Saved) {
        EXPECT_FALSE(result.saved);
        EXPECT_EQ(result.toml.key, c.key);
        EXPECT_EQ(ReadBytes(toml_), exists ? existing : "");
        const WideString text = SaveRefusalText(toml_, result.toml);
        // Found at place 0: the text has to open with the row's label and the value as it was
        // typed.
        EXPECT_EQ(text.find(Utf8ToWide(FindSetting(c.key)->label + ": \"" + c.typed + "\"")), 0u);
        const SettingEntry& row = *FindSetting(c.key);
        // Only a value out of range is answered with the bounds. The maximum is cut to an int
        // because to_string of a double would give 2.000000; the shorter " to 2" also matches when
        // decimals follow.
        const bool names_range =
            text.find(Utf8ToWide(" to " + std::to_string(static_cast<int>(row.max)))) !=
            WideString::npos;
        EXPECT_EQ(names_range, c.status == SaveStatus::OutOfRange);
        continue;
      }
      ASSERT_TRUE(result.saved);
      // Parsed afresh with the game's reader, so a mistake shared by the dialog's own loading and
      // saving would still show.
      const auto game = GameViewOf(ReadBytes(toml_));
      ASSERT_TRUE(game) << ReadBytes(toml_);
      ASSERT_EQ(game->count(c.key), 1u);
      // Compared as numbers, because the spelling may differ: strtod reads 0x10 as 16 too.
      EXPECT_EQ(std::strtod(game->at(c.key).c_str(), nullptr), c.read);
      // The row nobody edited keeps the file's false, while a new file gets the default, true.
      EXPECT_EQ(game->at("vsync"), exists ? "false" : "true");
    }
  }
}

// The launcher.ini rows are no settings of the game's, so a table or a
// dotted key of tarnwell.toml named for one holds settings that the game
// reads. A start (the repair) leaves their values as the game reads them,
// the dialog shows them, and its save keeps them while it stores the
// launcher rows in launcher.ini, and changes them where the game reads them.
TEST_F(SettingsDialogSaveTest, TablesNamedForLauncherRowsHoldTheGamesSettings) {
  // TOML has several ways to make a table, and each case uses another: a header, a dotted key, a
  // header with a sub-table, and an inline table. In each, the launcher's name is only the
  // container, and the key inside it is the game's.
  const struct {
    const char* text;
    const char* key;
    const char* value;  // as the game reads it from the file
    const char* changed;
  } cases[] = {
      {"[launcher_language]\r\nvsync = false\r\n", "vsync", "false", "true"},
      {"launcher_steam_overlay.fullscreen = true\r\n", "fullscreen", "true", "false"},
      {"[launcher_prompt_style.keys]\r\nkeybind_a = \"Q\"\r\n", "keybind_a", "Q", "E"},
      {"launcher_share_shader_cache = { window_width = 1024 }\r\n", "window_width", "1024", "640"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // As the launcher writes it, so that a save has nothing of its own to add.
    WriteBytes(toml_, std::string("game_data_root = \"./assets\"\r\n") + c.text);
    fs::remove(ini_);
    BuildSettingsSchema();
    ASSERT_EQ(RepairSettingsToml(toml_), RepairResult::Repaired);
    // The repair may change the text, so the saves below are compared with its result and not with
    // what was written first.
    const std::string repaired = ReadBytes(toml_);
    auto game = GameViewOf(repaired);
    ASSERT_TRUE(game) << repaired;
    EXPECT_EQ(game->at(c.key), c.value) << repaired;

    // Back to the defaults, so a value found in a row after loading was really read from the file.
    BuildSettingsSchema();
    LoadSettingsToml(toml_);
    ReadLauncherIni(ini_);
    FillLauncherRows();
    EXPECT_EQ(SettingValue(c.key), c.value);
    // Both edits belong to launcher.ini. They give the save something to store while tarnwell.toml
    // has to stay the same byte for byte.
    FindSetting("launcher_steam_overlay")->value = "off";
    FindSetting("launcher_prompt_style")->value = "xbox";
    ASSERT_TRUE(SaveDialogSettings(toml_, ini_).saved);
    EXPECT_EQ(ReadBytes(toml_), repaired) << "a save without changes of the game's settings";
    ReadLauncherIni(ini_);
    EXPECT_EQ(LauncherIni().at("launcher_steam_overlay"), "off");
    EXPECT_EQ(LauncherIni().at("launcher_prompt_style"), "xbox");

    FindSetting(c.key)->value = c.changed;
    ASSERT_TRUE(SaveDialogSettings(toml_, ini_).saved);
    game = GameViewOf(ReadBytes(toml_));
    ASSERT_TRUE(game) << ReadBytes(toml_);
    EXPECT_EQ(game->at(c.key), c.changed) << ReadBytes(toml_);
    // Going from 1024 to 640 makes the file one byte shorter; a key added elsewhere or a table
    // rewritten would change the size by more. The new length is added before the old one is taken
    // away, so the unsigned sum does not drop below zero.
    EXPECT_EQ(ReadBytes(toml_).size(),
              repaired.size() + std::string(c.changed).size() - std::string(c.value).size())
        << "only the value changed";
  }
}

// tarnwell.toml is read up to the game's own limit: a file of that size is
// shown and saved as any other; one a byte larger is left as it is, and a
// save says why with its size in bytes.
TEST_F(SettingsDialogSaveTest, SettingsFileIsReadUpToTheGamesLimit) {
  BuildSettingsSchema();
  FindSetting("vsync")->value = "false";
  std::string at_limit;
  // Without an existing text the save produces a complete new file, which serves as the valid
  // start of the large one.
  ASSERT_TRUE(SaveSettingsTomlText(nullptr, at_limit).saved());
  // The 4 stands for the hash, the space and the line end around the filler, so the comment line
  // brings the file to exactly the limit.
  at_limit += "# " + std::string(rex::kMaxSettingsFileBytes - at_limit.size() - 4, 'x') + "\r\n";
  WriteBytes(toml_, at_limit);
  BuildSettingsSchema();
  ASSERT_EQ(LoadSettingsToml(toml_), FileReadResult::Loaded);
  EXPECT_EQ(SettingValue("vsync"), "false");
  FindSetting("vsync")->value = "true";
  ASSERT_TRUE(SaveDialogSettings(toml_, ini_).saved);
  std::string expected = at_limit;
  // 13 is the length of "vsync = false". The new value is one byte shorter, so the saved file
  // stays within the limit and can be read back.
  expected.replace(expected.find("vsync = false"), 13, "vsync = true");
  std::string saved;
  ASSERT_EQ(ReadFileBytes(toml_, saved), FileReadResult::Loaded);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of 64 MiB on a failure.
  EXPECT_TRUE(saved == expected) << "only the value changed";

  // The rest of it is never read.
  fs::remove(toml_.string() + ".backup");
  WriteBytes(toml_, "vsync = false\r\n");
  // The setting at the start is valid, and the growth adds only zero bytes. If the file were read
  // in part, vsync would be false and not the default checked below.
  fs::resize_file(toml_, rex::kMaxSettingsFileBytes + 1);
  BuildSettingsSchema();
  EXPECT_EQ(LoadSettingsToml(toml_), FileReadResult::TooLarge);
  EXPECT_EQ(SettingValue("vsync"), "true") << "the default, which the game runs on";
  EXPECT_EQ(RepairSettingsToml(toml_), RepairResult::TooLarge);
  FindSetting("vsync")->value = "false";
  const DialogSaveResult result = SaveDialogSettings(toml_, ini_);
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.toml.status, SaveStatus::TooLarge);
  // The refusal carries the size, 64 * 1024 * 1024 + 1 = 67108865, so the message can name it.
  EXPECT_EQ(result.toml.file_size, rex::kMaxSettingsFileBytes + 1);
  EXPECT_EQ(fs::file_size(toml_), rex::kMaxSettingsFileBytes + 1);
  // Neither the repair nor the save may make a copy of a file it refuses; a backup from the first
  // half was removed above so that this check means something.
  EXPECT_FALSE(fs::exists(toml_.string() + ".backup"));
  EXPECT_EQ(SaveRefusalText(toml_, result.toml),
            Utf8ToWide(std::string(kNotSavedText) + "\n" + PathToUtf8(toml_) +
                       "\n\nIt is 67108865 bytes; the game reads settings files of at most 64 "
                       "MiB. Make it smaller in a text editor, then save the settings again."));
}

// tarnwell.toml saved but launcher.ini not: the save is not reported as done,
// the language stays, and once the file can be written a second save
// completes like the first.
TEST_F(SettingsDialogSaveTest, LauncherIniThatCannotBeWrittenIsReported) {
  WriteBytes(toml_, "vsync = false\r\n");
  WriteBytes(ini_, "launcher_prompt_style = xbox\r\n");
  // Only launcher.ini is locked, so the first file of the save succeeds and the second fails.
  fs::permissions(ini_, fs::perms::owner_write, fs::perm_options::remove);
  BuildSettingsSchema();
  LoadSettingsToml(toml_);
  ReadLauncherIni(ini_);
  FillLauncherRows();
  FindSetting("launcher_language")->value = "uk";
  FindSetting("launcher_prompt_style")->value = "ps_solid";
  FindSetting("vsync")->value = "true";

  DialogSaveResult result = SaveDialogSettings(toml_, ini_);
  EXPECT_FALSE(result.saved);
  // The two results have to be read together: saved is false for the whole, although tarnwell.toml
  // already holds the new values and is not taken back.
  EXPECT_TRUE(result.toml.saved());
  EXPECT_FALSE(result.launcher_ini_written);
  EXPECT_FALSE(result.language_changed);
  EXPECT_EQ(UiLanguage(), Language::English);
  EXPECT_EQ(ReadBytes(ini_), "launcher_prompt_style = xbox\r\n");

  fs::permissions(ini_, fs::perms::owner_write, fs::perm_options::add);
  // The rows were not loaded again, so they still hold the edits and the second save needs no new
  // input. The UI language stayed English after the failure, which is why the change to uk is
  // reported now.
  result = SaveDialogSettings(toml_, ini_);
  EXPECT_TRUE(result.saved);
  EXPECT_TRUE(result.language_changed);
  EXPECT_EQ(UiLanguage(), Language::Ukrainian);
  ReadLauncherIni(ini_);
  EXPECT_EQ(LauncherIni().at("launcher_prompt_style"), "ps_solid");
  EXPECT_EQ(LauncherIni().at("launcher_language"), "uk");
}

}  // namespace
}  // namespace launcher
