#include "core/settings_notices.h"

#include <gtest/gtest.h>

#include "core/settings_schema.h"
#include "toml_key_depth.h"

namespace launcher {
namespace {

class SettingsNoticesTest : public ::testing::Test {
 protected:
  void TearDown() override { SetUiLanguage(Language::English); }
  const std::filesystem::path path_ = "/games/Tarnwell/tarnwell.toml";
};

TEST_F(SettingsNoticesTest, NotTomlNoticeNamesTheFileAndTheLineInBothLanguages) {
  const BadTomlLine bad{3, "this line is not toml"};
  EXPECT_EQ(NotTomlNotice(path_, bad),
            Utf8ToWide(std::string(kNotTomlNoticeText) +
                       "\n/games/Tarnwell/tarnwell.toml\n\nFirst line that is not valid TOML, "
                       "line 3:\nthis line is not toml"));
  SetUiLanguage(Language::Ukrainian);
  const WideString ukrainian = NotTomlNotice(path_, bad);
  EXPECT_EQ(ukrainian.find(Translate(std::string(kNotTomlNoticeText))), 0u);
  EXPECT_NE(ukrainian.find(u"\u0440\u044f\u0434\u043e\u043a 3:\nthis line"), WideString::npos);
}

// A line of any length is cut between two characters, never inside one.
TEST_F(SettingsNoticesTest, LongLinesAreShortened) {
  const std::string ya = "\xD1\x8F";  // a letter of two bytes
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::size_t n = kShownLineCharacters;
  std::string letters;
  for (std::size_t i = 0; i < n + 5; ++i) letters += ya;
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {
      {std::string(200000, '['), std::string(n, '[') + ellipsis},
      {std::string(n, 'x'), std::string(n, 'x')},
      {std::string(n, 'x') + ya, std::string(n, 'x') + ellipsis},
      {letters, letters.substr(0, 2 * n) + ellipsis},
      {"", ""},
  };
  for (const auto& c : cases) {
    const WideString text = NotTomlNotice(path_, {1, c.line});
    EXPECT_EQ(text.substr(text.find(u"1:\n") + 3), Utf8ToWide(c.shown)) << c.line.size();
  }
}

TEST_F(SettingsNoticesTest, SaveRefusalsSayWhy) {
  BuildSettingsSchema();
  FindSetting("window_width")->value = "abc";
  const SaveResult unreadable{SaveStatus::UnreadableValue, "window_width", 0};
  EXPECT_EQ(SaveRefusalText(path_, unreadable),
            Utf8ToWide(std::string("Window Width (0 = auto): \"abc\"\n\n") + kUnreadableValueText));
  EXPECT_EQ(SaveRefusalText(path_, {SaveStatus::NameTaken, "window_width", 0}),
            Utf8ToWide(std::string("Window Width (0 = auto): \"abc\"\n\n") + kNameTakenText));
  const WideString not_saved =
      Utf8ToWide(std::string(kNotSavedText) + "\n/games/Tarnwell/tarnwell.toml\n\n");
  EXPECT_EQ(SaveRefusalText(path_, {SaveStatus::NotText, {}, 0}),
            not_saved + Utf8ToWide(kNotTextReason));
  EXPECT_EQ(SaveRefusalText(path_, {SaveStatus::UnclosedString, {}, 12}),
            not_saved + Utf8ToWide(std::string("Line 12") + kUnclosedStringReason));
  const WideString too_deep = SaveRefusalText(path_, {SaveStatus::KeysTooDeep, {}, 3});
  EXPECT_EQ(too_deep, not_saved + Utf8ToWide(std::string("Line 3") + kKeysTooDeepReason));
  EXPECT_NE(too_deep.find(Utf8ToWide("more than " + std::to_string(rex::kMaxTomlKeyDepth))),
            WideString::npos)
      << "the game's bound";

  SetUiLanguage(Language::Ukrainian);
  const WideString ukrainian = SaveRefusalText(path_, unreadable);
  EXPECT_EQ(ukrainian.find(Translate(std::string("Window Width (0 = auto)"))), 0u);
  EXPECT_NE(ukrainian.find(Translate(std::string(kUnreadableValueText))), WideString::npos);
  EXPECT_NE(Translate(std::string("Window Width (0 = auto)")), u"Window Width (0 = auto)");
}

}  // namespace
}  // namespace launcher
