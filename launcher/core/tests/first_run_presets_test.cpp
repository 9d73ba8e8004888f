/*
 * Runs the two first-start steps, the Steam Deck preset and the native renderer offer, on real
 * files in a temporary folder. Each step takes a callback for its yes-or-no question, changes the
 * settings file, and records its outcome in launcher.ini. The tests follow both files through
 * repeated calls: a recorded step is not run again, while a failed save leaves no record, so the
 * next call retries. The settings table and the ini map are shared by the whole process, so the
 * tests clear the table and read the ini again from disk.
 */
#include "core/first_run_presets.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "core/launcher_ini.h"
#include "core/settings_schema.h"
#include "temp_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

class FirstRunTest : public ::testing::Test {
 protected:
  // The table outlives a test, so rows and values left by an earlier one would otherwise carry
  // over.
  void SetUp() override { SettingsSchema().clear(); }

  // Reads the file again before looking, so the answer reflects what a step wrote to disk. A
  // missing key gives "<absent>", which differs from a key with an empty value.
  std::string IniValue(const char* key) {
    ReadLauncherIni(files_.launcher_ini);
    const auto found = LauncherIni().find(key);
    return found == LauncherIni().end() ? "<absent>" : found->second;
  }

  // Removes or adds just the owner's write bit and leaves the other permissions alone. The file
  // must exist, as fs::permissions throws otherwise.
  void MakeTomlReadOnly(bool read_only) {
    fs::permissions(files_.settings_toml, fs::perms::owner_write,
                    read_only ? fs::perm_options::remove : fs::perm_options::add);
  }

  // Must stay declared before files_, whose initializer calls folder_.path(); members are
  // initialized in declaration order.
  TempFolder folder_;
  FirstRunFiles files_{folder_.path() / "launcher.ini", folder_.path() / "tarnwell.toml"};
};

TEST(SteamDeckDetectionTest, VariableAndAdapterNames) {
  // A number of up to seven digits counts, eight digits do not, and neither do "0", an empty value
  // or a word.
  const std::pair<const wchar_t*, bool> variables[] = {
      {L"1", true},  {L"10", true}, {L"1234567", true}, {L"12345678", false},
      {L"0", false}, {L"", false},  {L"yes", false},
  };
  for (const auto& [value, deck] : variables) {
    // A narrow stream cannot print the wide text, so a failure shows its length instead.
    EXPECT_EQ(SteamDeckVariableSaysDeck(value), deck) << std::wstring(value).size();
  }
  // The match is case-sensitive and on particular names: "van gogh" fails, and so does 0406
  // although 0405 passes.
  const std::pair<const char*, bool> adapters[] = {
      {"AMD Custom GPU 0405", true}, {"AMD Custom GPU 0932 (RADV VANGOGH)", true},
      {"AMD Van Gogh", true},        {"van gogh", false},
      {"AMD Radeon RX 7600", false}, {"AMD Custom GPU 0406", false},
  };
  for (const auto& [description, deck] : adapters) {
    EXPECT_EQ(IsSteamDeckAdapter(description), deck) << description;
  }
}

TEST_F(FirstRunTest, DeckPresetIsAppliedOnceAndKeepsTheOtherSettings) {
  const std::string original = "keybind_a = \"Q\"\n[GPU]\nvsync = false\nwindow_width = 1920\n";
  WriteBytes(files_.settings_toml, original);
  int asked = 0;
  const auto not_deck = [&asked] { return ++asked, false; };
  // A "no" leaves no record, so the call below with the other callback still gets to ask.
  EXPECT_EQ(ApplySteamDeckPreset(files_, not_deck), PresetStep::NotApplicable);
  EXPECT_EQ(ReadBytes(files_.settings_toml), original);
  EXPECT_EQ(IniValue("deck_preset_applied"), "<absent>");

  const auto deck = [&asked] { return ++asked, true; };
  EXPECT_EQ(ApplySteamDeckPreset(files_, deck), PresetStep::Applied);
  EXPECT_EQ(IniValue("deck_preset_applied"), "1");
  const toml::table saved = toml::parse(ReadBytes(files_.settings_toml));
  EXPECT_EQ(saved["keybind_a"].value<std::string>(), "Q");
  // The preset changes window_width and vsync where they stand, inside [GPU], while window_height,
  // which the file lacked, is added at the top level.
  EXPECT_EQ(saved["GPU"]["window_width"].value<int64_t>(), 1280);
  EXPECT_EQ(saved["GPU"]["vsync"].value<bool>(), true);
  EXPECT_EQ(saved["window_height"].value<int64_t>(), 800);
  EXPECT_EQ(saved["tw_60fps"].value<bool>(), false);
  EXPECT_EQ(saved["present_effect"].value<std::string>(), "cas");
  EXPECT_EQ(ReadBytes(files_.settings_toml.string() + ".backup"), original);

  asked = 0;
  // The key's presence is what marks the step as done, not its value: "0" still gives AlreadyDone.
  LauncherIni()["deck_preset_applied"] = "0";
  WriteLauncherIni(files_.launcher_ini);
  EXPECT_EQ(ApplySteamDeckPreset(files_, deck), PresetStep::AlreadyDone);
  EXPECT_EQ(asked, 0) << "the adapters are not looked at again";
}

TEST_F(FirstRunTest, DeckPresetThatCouldNotBeSavedIsTriedAgain) {
  WriteBytes(files_.settings_toml, "vsync = false\n");
  MakeTomlReadOnly(true);
  const auto deck = [] { return true; };
  EXPECT_EQ(ApplySteamDeckPreset(files_, deck), PresetStep::SaveFailed);
  EXPECT_EQ(IniValue("deck_preset_applied"), "<absent>");
  MakeTomlReadOnly(false);
  EXPECT_EQ(ApplySteamDeckPreset(files_, deck), PresetStep::Applied);

  // Saved, but launcher.ini was not written: the next start only records it.
  fs::remove(files_.launcher_ini);
  const std::string saved = ReadBytes(files_.settings_toml);
  // Emptying the table makes the next call take its values from the saved file, as a new process
  // would. They already match the preset, so the result is Completed instead of Applied and the
  // bytes stay the same.
  SettingsSchema().clear();
  EXPECT_EQ(ApplySteamDeckPreset(files_, deck), PresetStep::Completed);
  EXPECT_EQ(IniValue("deck_preset_applied"), "1");
  EXPECT_EQ(ReadBytes(files_.settings_toml), saved);
}

// A save that refuses the file gives its reason for the message, and the
// step is not recorded.
TEST_F(FirstRunTest, RefusedSavesGiveTheirReason) {
  // The length is passed because a string built from the bare literal would end at the first zero
  // byte, right after the "v".
  const std::string utf16("\xFF\xFEv\0s\0y\0n\0c\0 \0=\0 \0f\0a\0l\0s\0e\0\r\0\n\0", 30);
  WriteBytes(files_.settings_toml, utf16);
  SaveResult save;
  EXPECT_EQ(ApplySteamDeckPreset(
                files_, [] { return true; }, &save),
            PresetStep::SaveFailed);
  EXPECT_EQ(save.status, SaveStatus::Utf16Text);
  EXPECT_EQ(ReadBytes(files_.settings_toml), utf16);
  EXPECT_EQ(IniValue("deck_preset_applied"), "<absent>");

  // The dotted key makes tw_native_render a table, so the file has no room for a true or false
  // under that name.
  const std::string taken = "tw_native_render.mode = 1\n";
  WriteBytes(files_.settings_toml, taken);
  // Cleared so that the checks below cannot pass on what the first save reported.
  save = {};
  EXPECT_EQ(OfferNativeRenderer(
                files_, [] { return true; }, &save),
            OfferStep::SaveFailed);
  EXPECT_EQ(save.status, SaveStatus::NameTaken);
  EXPECT_EQ(save.key, "tw_native_render");
  EXPECT_EQ(ReadBytes(files_.settings_toml), taken);
  EXPECT_EQ(IniValue("launcher_native_offer_v2"), "<absent>");
}

TEST_F(FirstRunTest, NativeRendererOfferAnswers) {
  int asked = 0;
  // Builds callbacks that share one counter by reference but copy the answer, since the parameter
  // is gone by the time the callback runs.
  const auto answer = [&asked](bool yes) { return [&asked, yes] { return ++asked, yes; }; };

  WriteBytes(files_.settings_toml, "tw_native_render = true\n");
  EXPECT_EQ(OfferNativeRenderer(files_, answer(true)), OfferStep::AlreadyOn);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(IniValue("launcher_native_offer_v2"), "already_on");
  WriteBytes(files_.settings_toml, "tw_native_render = false\n");
  // The setting is now false, yet the record in launcher.ini settles the matter before the setting
  // counts.
  EXPECT_EQ(OfferNativeRenderer(files_, answer(true)), OfferStep::AlreadyDone)
      << "switching it off later never brings the question back";

  // Deleting launcher.ini forgets the recorded answer, so the offer is made afresh.
  fs::remove(files_.launcher_ini);
  EXPECT_EQ(OfferNativeRenderer(files_, answer(false)), OfferStep::DeclinedNow);
  EXPECT_EQ(IniValue("launcher_native_offer_v2"), "no");
  EXPECT_EQ(ReadBytes(files_.settings_toml), "tw_native_render = false\n");

  fs::remove(files_.launcher_ini);
  MakeTomlReadOnly(true);
  // The player said yes but the setting could not be stored, so no answer is recorded and the next
  // call asks again.
  EXPECT_EQ(OfferNativeRenderer(files_, answer(true)), OfferStep::SaveFailed);
  EXPECT_EQ(IniValue("launcher_native_offer_v2"), "<absent>");
  MakeTomlReadOnly(false);
  asked = 0;
  EXPECT_EQ(OfferNativeRenderer(files_, answer(true)), OfferStep::AcceptedNow);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(IniValue("launcher_native_offer_v2"), "yes");
  EXPECT_EQ(toml::parse(ReadBytes(files_.settings_toml))["tw_native_render"].value<bool>(), true);
}

TEST_F(FirstRunTest, MissingSettingsFileIsCreatedWithEveryRow) {
  EXPECT_EQ(OfferNativeRenderer(files_, [] { return true; }), OfferStep::AcceptedNow);
  const toml::table saved = toml::parse(ReadBytes(files_.settings_toml));
  // size() counts top-level keys, so this number has to change along with the rows written to a
  // new file.
  EXPECT_EQ(saved.size(), 96u);
  EXPECT_EQ(saved["tw_native_render"].value<bool>(), true);
}

}  // namespace
}  // namespace launcher
