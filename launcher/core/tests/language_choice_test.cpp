/*
 * Writes launcher.ini, tarnwell.toml and launcher.lang into a temporary folder, runs the language
 * choice over them, and checks both the resulting UI language and what is left on disk. The UI
 * language and the map behind LauncherIni() are shared by the whole process, so each run first
 * sets English, and each test ends in English again. Saved codes are checked on disk or after
 * reading launcher.ini again.
 */
#include "core/language_choice.h"

#include <gtest/gtest.h>

#include "core/launcher_ini.h"
#include "core/text.h"
#include "temp_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(LanguageChoiceTest, OrderOfTheFilesAndTheMigration) {
  struct Case {
    const char* name;
    const char* ini;   // null: no file
    const char* toml;  // null: no file
    const char* lang;  // null: no file
    Language chosen;
    bool lang_remains;
    const char* ini_code;  // launcher_language in launcher.ini afterwards, null for none
  };
  // The first case has a code in each file and launcher.ini wins, so launcher.lang stays
  // untouched. A code found in tarnwell.toml is used but not copied to launcher.ini, while one
  // from launcher.lang is copied and its file removed. In the second case the commented line is
  // skipped and the first real key, "uk", beats the later en.
  const Case cases[] = {
      {"launcher.ini decides", "launcher_language = uk\r\n", "launcher_language = \"en\"\n", "en\n",
       Language::Ukrainian, true, "uk"},
      {"older key in tarnwell.toml", "deck_preset_applied = 1\r\n",
       "# launcher_language = en\n  launcher_language = \"uk\"   # old\nlauncher_language = en\n",
       nullptr, Language::Ukrainian, false, nullptr},
      {"tarnwell.toml key in a table, after a multi-line string", nullptr,
       "notes = \"\"\"\nlauncher_language = en\n\"\"\"\n[launcher]\nlauncher_language = 'uk'\n",
       nullptr, Language::Ukrainian, false, nullptr},
      {"capitals are no code", "launcher_language = UK\r\n", nullptr, nullptr, Language::English,
       false, "UK"},
      {"launcher.lang moves into launcher.ini", nullptr, nullptr, "uk\r\n", Language::Ukrainian,
       false, "uk"},
      {"launcher.lang replaces a code that is none", "launcher_language = de\r\n", nullptr, "en",
       Language::English, false, "en"},
      {"launcher.lang with another code stays", nullptr, nullptr, "de\r\n", Language::English, true,
       nullptr},
      {"nothing anywhere", nullptr, nullptr, nullptr, Language::English, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const LanguageFiles files{folder.path() / "launcher.ini", folder.path() / "tarnwell.toml",
                              folder.path() / "launcher.lang"};
    if (c.ini != nullptr) WriteBytes(files.launcher_ini, c.ini);
    if (c.toml != nullptr) WriteBytes(files.settings_toml, c.toml);
    if (c.lang != nullptr) WriteBytes(files.legacy_lang, c.lang);
    // A Ukrainian choice left by the case before would otherwise pass for this one's result.
    SetUiLanguage(Language::English);
    ChooseLanguage(files);
    EXPECT_EQ(UiLanguage(), c.chosen);
    EXPECT_EQ(fs::exists(files.legacy_lang), c.lang_remains);
    // Fills the map from disk again, so the check sees what was stored and not what the choice
    // left in memory.
    ReadLauncherIni(files.launcher_ini);
    const auto code = LauncherIni().find("launcher_language");
    if (c.ini_code == nullptr) {
      EXPECT_EQ(code, LauncherIni().end());
    } else {
      // Stops here when the key is absent, since the next line reads through the iterator.
      ASSERT_NE(code, LauncherIni().end());
      EXPECT_EQ(code->second, c.ini_code);
    }
  }
  SetUiLanguage(Language::English);
}

// The oldest file, saved by Notepad as UTF-16 ("Unicode"), or launcher.ini
// saved with a UTF-8 mark: the code is still found.
TEST(LanguageChoiceTest, FilesSavedInOtherEncodingsKeepTheirCode) {
  TempFolder folder;
  const LanguageFiles files{folder.path() / "launcher.ini", folder.path() / "tarnwell.toml",
                            folder.path() / "launcher.lang"};
  // The length is given because the text holds zero bytes, at which a plain C string would end:
  // two for the mark and two for each of u, k, CR and LF make 10.
  WriteBytes(files.legacy_lang, std::string("\xFF\xFEu\0k\0\r\0\n\0", 10));
  SetUiLanguage(Language::English);
  ChooseLanguage(files);
  EXPECT_EQ(UiLanguage(), Language::Ukrainian);
  EXPECT_FALSE(fs::exists(files.legacy_lang));

  // English is set again below, so the second Ukrainian can come only from this file.
  WriteBytes(files.launcher_ini, "\xEF\xBB\xBFlauncher_language = uk\r\n");
  SetUiLanguage(Language::English);
  ChooseLanguage(files);
  EXPECT_EQ(UiLanguage(), Language::Ukrainian);
  SetUiLanguage(Language::English);
}

TEST(LanguageChoiceTest, SaveLanguageRecordsTheChoiceBesideTheOtherKeys) {
  TempFolder folder;
  const LanguageFiles files{folder.path() / "launcher.ini", folder.path() / "tarnwell.toml",
                            folder.path() / "launcher.lang"};
  WriteBytes(files.launcher_ini, "deck_preset_applied = 1\r\n");
  WriteBytes(files.settings_toml, "launcher_language = \"uk\"\n");
  SetUiLanguage(Language::English);
  ChooseLanguage(files);
  ASSERT_TRUE(SaveLanguage(files.launcher_ini));
  // Cutting at "deck" leaves out the header that the write puts above the keys.
  EXPECT_EQ(ReadBytes(files.launcher_ini).substr(ReadBytes(files.launcher_ini).find("deck")),
            "deck_preset_applied = 1\r\nlauncher_language = uk\r\n");
  // The second save has to replace the uk already stored.
  SetUiLanguage(Language::English);
  ASSERT_TRUE(SaveLanguage(files.launcher_ini));
  ReadLauncherIni(files.launcher_ini);
  EXPECT_EQ(LauncherIni().at("launcher_language"), "en");
}

}  // namespace
}  // namespace launcher
