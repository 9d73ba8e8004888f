#include "core/text.h"

#include <gtest/gtest.h>

#include <set>

#include "core/first_run_presets.h"
#include "core/game_launch_plan.h"
#include "core/settings_dialog_model.h"
#include "core/settings_schema.h"

namespace launcher {
namespace {

class LanguageScope {
 public:
  explicit LanguageScope(Language language) { SetUiLanguage(language); }
  ~LanguageScope() { SetUiLanguage(Language::English); }
};

TEST(TranslateTest, EnglishOnlyConverts) {
  EXPECT_EQ(Translate("Settings"), std::u16string(u"Settings"));
  EXPECT_EQ(Translate(std::string("PLAY")), u"PLAY");
}

TEST(TranslateTest, UkrainianLooksUpExactKeysAndFallsBack) {
  LanguageScope ukrainian(Language::Ukrainian);
  EXPECT_EQ(Translate(std::string("PLAY")), u"ГРАТИ");
  EXPECT_EQ(Translate(std::string("Save && Close")), u"Зберегти і закрити");
  EXPECT_EQ(Translate(std::string("Update available: ")), u"Доступне оновлення: ");
  // Case, a trailing blank and missing entries all come back in English.
  EXPECT_EQ(Translate(std::string("Play")), u"Play");
  EXPECT_EQ(Translate(std::string("PLAY ")), u"PLAY ");
  EXPECT_EQ(Translate(std::string("16x")), u"16x");
}

TEST(TranslateTest, CStringFormKeepsOnlyTheLatestResultPerThread) {
  LanguageScope ukrainian(Language::Ukrainian);
  const WideChar* first = Translate("PLAY");
  const WideString first_copy = first;
  const WideChar* second = Translate("Exit");
  EXPECT_EQ(first_copy, u"ГРАТИ");
  EXPECT_EQ(WideString(second), u"Вихід");
  EXPECT_EQ(first, second);  // one buffer per thread
}

TEST(TranslationTableTest, EveryKeyIsTranslatedAndKeepsItsOuterBlanks) {
  const auto& table = TranslationTable();
  // The launcher's 210 texts, the update's refusal of a release without a
  // digest, the settings dialog's note on sharing without an address, the
  // three current intro-skip options, the save's refusal of keys nested
  // too deeply, the update's nine texts on archives it cannot read or that
  // do not fit, the ten texts of the settings file's notices on UTF-16,
  // a lone CR, ranges, a value not read back and a save the game still
  // cannot read, the start's notice on a first-run save into such a file,
  // the four texts on a file larger than the game reads, the update's six
  // texts on archive names it refuses and on an earlier update not yet put
  // back, the start's three on an update that was cut off, and its notice,
  // with its caption, on an update being installed.
  EXPECT_EQ(table.size(), 251u);
  for (const auto& [english, ukrainian] : table) {
    SCOPED_TRACE(english);
    ASSERT_FALSE(ukrainian.empty());
    EXPECT_EQ(english.front() == ' ', ukrainian.front() == u' ');
    EXPECT_EQ(english.back() == ' ', ukrainian.back() == u' ');
    EXPECT_EQ(english.find('\n') != std::string::npos, ukrainian.find(u'\n') != WideString::npos);
  }
}

TEST(TranslationTableTest, CoversTheSettingsTexts) {
  // Labels the table leaves in English on purpose: the anisotropy factors.
  const std::set<std::string> untranslated = {"1x", "2x", "4x", "8x", "16x"};
  BuildSettingsSchema();
  const auto& table = TranslationTable();
  for (const SettingEntry& entry : SettingsSchema()) {
    for (const std::string& text : {entry.label, entry.description}) {
      if (!text.empty()) {
        EXPECT_EQ(table.count(text), 1u) << entry.key << ": " << text;
      }
    }
    for (const auto& [value, label] : entry.options) {
      if (untranslated.count(label) == 0) {
        EXPECT_EQ(table.count(label), 1u) << entry.key << ": " << label;
      }
    }
  }
  // The texts of the window, the dialog, the first-run steps and the game
  // start, as their callers pass them.
  std::vector<const char*> callers = {"PLAY",
                                      "Settings",
                                      "Exit",
                                      "D-Pad: Select Option   A: Confirm",
                                      " \xE2\x80\x94 click to install",
                                      kNativeRendererOffer,
                                      kNativeRendererOfferCaption,
                                      kSteamDeckPresetCaption,
                                      kSteamDeckPresetText,
                                      kSaveAndCloseText,
                                      kCancelText,
                                      kLanguageChangedText,
                                      kLaunchFailedText};
  callers.insert(callers.end(), std::begin(kSettingsTabNames), std::end(kSettingsTabNames));
  for (const char* text : callers) EXPECT_EQ(table.count(text), 1u) << text;
}

// What a text editor may have saved a settings file as, read back as UTF-8.
TEST(ConversionTest, TextFileToUtf8ReadsTheEncodingsOfTextEditors) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"UTF-8", "a = \xD0\x93\r\n", "a = \xD0\x93\r\n"},
      {"UTF-8 with its mark", std::string("\xEF\xBB\xBF") + "a = 1\n", "a = 1\n"},
      {"UTF-16 little-endian with its mark",
       std::string("\xFF\xFE") + std::string("a\0=\0\x13\x04\n\0", 8), "a=\xD0\x93\n"},
      {"UTF-16 big-endian with its mark", std::string("\xFE\xFF\0a\0=\x04\x13\0\n", 10),
       "a=\xD0\x93\n"},
      {"UTF-16 little-endian without a mark", std::string("k\0=\0u\0k\0", 8), "k=uk"},
      {"UTF-16 big-endian without a mark", std::string("\0k\0=\0u\0k", 8), "k=uk"},
      {"a surrogate pair, an odd last byte", std::string("\xFF\xFE\x3C\xD8\xAE\xDFx", 7),
       "\xF0\x9F\x8E\xAE"},
      {"a lone surrogate", std::string("\xFF\xFE\x3C\xD8", 4), "\xEF\xBF\xBD"},
      {"only a mark", "\xFF\xFE", ""},
      {"binary bytes stay", std::string("\0\0\x01\x02", 4), std::string("\0\0\x01\x02", 4)},
      {"one byte", "a", "a"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TextFileToUtf8(c.bytes), c.utf8) << c.label;
}

TEST(ConversionTest, NulTerminatedAndLengthKeepingForms) {
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(Utf8ToWide(with_nul), u"a");
  EXPECT_EQ(Utf8ToWide(with_nul.data(), with_nul.size()), std::u16string(u"a\0b", 3));
  const std::u16string wide_with_nul(u"x\0y", 3);
  EXPECT_EQ(WideToUtf8(wide_with_nul), "x");
  EXPECT_EQ(WideToUtf8(wide_with_nul.data(), wide_with_nul.size()), std::string("x\0y", 3));
  EXPECT_EQ(Utf8ToWide(""), u"");
  EXPECT_EQ(WideToUtf8(u""), "");
}

TEST(ConversionTest, Utf8ToWideReplacesEachMalformedSequence) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"Tarnwell", u"Tarnwell"},
      {"\xD0\x93\xD0\xA0\xD0\x90\xD0\xA2\xD0\x98", u"ГРАТИ"},
      {"\xE2\x80\x94", u"\u2014"},
      {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},                // surrogate pair
      {"a\xC3", u"a\uFFFD"},                              // cut short at the end
      {"\xE2\x82z", u"\uFFFDz"},                          // one U+FFFD per broken sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\x80x", u"\uFFFDx"},                              // stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.utf8.data(), c.utf8.size()), c.wide) << c.utf8;
  }
}

TEST(ConversionTest, WideToUtf8RoundTripsAndReplacesLoneSurrogates) {
  for (const std::string text : {"Доступне оновлення: ", "\xE2\x80\x94", "\xF0\x9F\x8E\xAE"}) {
    EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
  }
  const std::u16string lone_high(u"a\xD800z");
  EXPECT_EQ(WideToUtf8(lone_high), "a\xEF\xBF\xBDz");
  const std::u16string lone_low(u"\xDC00");
  EXPECT_EQ(WideToUtf8(lone_low), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace launcher
