/*
 * Checks the texts a player sees when tarnwell.toml cannot be read or saved. The tests hand a
 * refusal, such as a BadTomlLine or a SaveResult, to a notice function and compare the text it
 * returns, path and line number included. English is mostly compared whole, while Ukrainian is
 * searched for Translate of the same constants, so rewording a constant does not break the test
 * but reordering the parts does. The UI language and the settings table are shared by the process,
 * so a test sets what it needs before it asks for a text. The start notice test also runs the real
 * repair and first-run steps on files in a temporary folder.
 */
#include "core/settings_notices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/first_run_presets.h"
#include "core/game_toml_reader.h"
#include "core/settings_file.h"
#include "core/settings_schema.h"
#include "core/settings_toml_repair.h"
#include "temp_folder.h"
#include "toml_key_depth.h"

namespace launcher {
namespace {

class SettingsNoticesTest : public ::testing::Test {
 protected:
  // The language outlives a test, and several tests end in Ukrainian. Resetting it here also
  // covers a test that a failed ASSERT ends early.
  void TearDown() override { SetUiLanguage(Language::English); }
  // No test creates a file here. The expected texts spell this path out, so a change here has to
  // be made in them too.
  const std::filesystem::path path_ = "/games/Tarnwell/tarnwell.toml";
};

TEST_F(SettingsNoticesTest, NotTomlNoticeNamesTheFileAndTheLineInBothLanguages) {
  // The reason is left out, and the wording expected below is the one for a plain syntax error.
  const BadTomlLine bad{3, "this line is not toml"};
  EXPECT_EQ(NotTomlNotice(path_, bad),
            Utf8ToWide(std::string(kNotTomlNoticeText) +
                       "\n/games/Tarnwell/tarnwell.toml\n\nFirst line that is not valid TOML, "
                       "line 3:\nthis line is not toml"));
  SetUiLanguage(Language::Ukrainian);
  const WideString ukrainian = NotTomlNotice(path_, bad);
  // Position 0 means that the notice starts with the translated text, not merely that it holds it
  // somewhere.
  EXPECT_EQ(ukrainian.find(Translate(std::string(kNotTomlNoticeText))), 0u);
  // The escapes spell the Ukrainian word for "line". The player's own line after it stays as
  // written in the file.
  EXPECT_NE(ukrainian.find(u"\u0440\u044f\u0434\u043e\u043a 3:\nthis line"), WideString::npos);
}

// A file saved as UTF-16, or with lines ended by a lone CR, is named for what
// is wrong in words, from the game's refusal of its bytes; UTF-16 is never
// quoted as the bytes of its first line.
TEST_F(SettingsNoticesTest, NoticesSayWhatIsWrongInWords) {
  // The length is passed because the text is full of NUL bytes: built from the pointer alone, the
  // string would end at the first one.
  const std::string utf16("\xFF\xFEv\0s\0y\0n\0c\0 \0=\0 \0f\0a\0l\0s\0e\0\r\0\n\0", 30);
  // The same text without the byte-order mark, which must be recognised as UTF-16 all the same.
  const std::string utf16_unmarked("v\0s\0y\0n\0c\0 \0=\0 \0f\0a\0l\0s\0e\0\r\0\n\0", 28);
  const std::string file_line = "\n/games/Tarnwell/tarnwell.toml\n\n";
  for (const std::string& bytes : {utf16, utf16_unmarked}) {
    const std::optional<BadTomlLine> bad = GameTomlRefusal(bytes);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->reason, BadTomlReason::Utf16Text);
    EXPECT_EQ(NotTomlNotice(path_, *bad),
              Utf8ToWide(std::string(kNotTomlNoticeText) + file_line + kUtf16Reason));
  }
  // The CR counts as a line end for the quote, so the notice shows "# mine" and not the whole file
  // as one line.
  const std::optional<BadTomlLine> cr = GameTomlRefusal("# mine\rvsync = false\r");
  ASSERT_TRUE(cr);
  EXPECT_EQ(cr->reason, BadTomlReason::LoneCarriageReturn);
  const std::string cr_reason = std::string("Line 1") + kLoneCarriageReturnReason + "\n# mine";
  EXPECT_EQ(NotTomlNotice(path_, *cr),
            Utf8ToWide(std::string(kNotTomlNoticeText) + file_line + cr_reason));
  // The line number comes twice here: in the sentence about the save, and again at the start of
  // the reason.
  EXPECT_EQ(SavedButNotReadNotice(path_, *cr),
            Utf8ToWide(std::string(kSavedButNotReadText) + "1" + kSavedButNotReadEnd + file_line +
                       cr_reason));
  // 64 MiB is 67108864 bytes, so 70000000 is past the limit. There is no bad line to quote, and
  // the size is given instead.
  EXPECT_EQ(TooLargeNotice(path_, 70000000),
            Utf8ToWide(std::string(kNotTomlNoticeText) + file_line +
                       "It is 70000000 bytes; the game reads settings files of at most 64 MiB. "
                       "Make it smaller in a text editor."));
  const BadTomlLine stray{7, "this line is not toml"};
  EXPECT_EQ(SavedButNotReadNotice(path_, stray),
            Utf8ToWide(std::string(kSavedButNotReadText) + "7" + kSavedButNotReadEnd + file_line +
                       "First line that is not valid TOML, line 7:\nthis line is not toml"));

  SetUiLanguage(Language::Ukrainian);
  // A text whose translation equals the English fails here, so a constant added to this list needs
  // a Ukrainian wording of its own.
  for (const char* text : {kUtf16Reason, kLoneCarriageReturnReason, kSavedButNotReadText,
                           kSavedButNotReadEnd, kFirstRunSavedText, kTooLargeStart, kTooLargeMiddle,
                           kTooLargeReason, kTooLargeSaveReason}) {
    EXPECT_NE(Translate(std::string(text)), Utf8ToWide(text)) << text;
  }
  const WideString saved = SavedButNotReadNotice(path_, stray);
  // The sentence is two separately translated pieces with the number between them, so the
  // Ukrainian has to read well with "7" in that place.
  EXPECT_EQ(saved.find(Translate(std::string(kSavedButNotReadText)) + u"7" +
                       Translate(std::string(kSavedButNotReadEnd))),
            0u);
  EXPECT_NE(
      NotTomlNotice(path_, *GameTomlRefusal(utf16)).find(Translate(std::string(kUtf16Reason))),
      WideString::npos);
}

// The start window's notice on a file the game could not read at the
// repair, after the first-run steps: the repair's notice while the file is
// as the repair left it; once a step saved into it, that the launcher did,
// with the line where the game's reader stops in the file as it is now
// (the preset's added lines move it); none once the save mended the file.
TEST_F(SettingsNoticesTest, StartNoticeTellsTheFileAsTheFirstRunStepsLeftIt) {
  const std::string stray = "this line is not toml";
  enum class Told { Unchanged, Saved, Mended };
  const struct {
    const char* name;
    // Both the bytes written to disk and the earlier text that StartNotice is given to compare
    // with.
    std::string file;
    // This and the next field are the answers the two first-run steps get from their callbacks.
    bool deck;
    bool yes;
    Told told;
  } cases[] = {
      {"no step saved", "vsync = false\n[Display]\n" + stray + "\n", false, false, Told::Unchanged},
      {"the Deck preset, whose lines go above the table",
       "vsync = false\n[Display]\n" + stray + "\n", true, false, Told::Saved},
      {"the native renderer, added below the line", stray + "\n", false, true, Told::Saved},
      {"both", "vsync = false\n[Display]\n" + stray + "\n", true, true, Told::Saved},
      {"the native renderer's value was what the game refused", "tw_native_render = maybe\n", false,
       true, Told::Mended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that neither file of one case is there for the next.
    testing::TempFolder folder;
    const FirstRunFiles files{folder.path() / "launcher.ini", folder.path() / "tarnwell.toml"};
    testing::WriteBytes(files.settings_toml, c.file);
    SettingsSchema().clear();  // as at start: the repair builds the table afresh
    BadTomlLine at_repair;
    ASSERT_EQ(RepairSettingsToml(files.settings_toml, &at_repair), RepairResult::NotToml);
    // The steps run after the repair and edit the same file, so the line number in at_repair may
    // be out of date by the time the notice is made.
    ApplySteamDeckPreset(files, [&c] { return c.deck; });
    OfferNativeRenderer(files, [&c] { return c.yes; });
    const std::string now = testing::ReadBytes(files.settings_toml);
    const std::optional<WideString> notice = StartNotice(files.settings_toml, c.file, at_repair);
    if (c.told == Told::Mended) {
      EXPECT_TRUE(GameReadsToml(now));
      EXPECT_FALSE(notice) << WideToUtf8(notice.value_or(u""));
      continue;
    }
    ASSERT_TRUE(notice);
    if (c.told == Told::Unchanged) {
      // Steps that were answered with no must not touch the file, or the repair's notice would no
      // longer fit it.
      EXPECT_EQ(now, c.file);
      EXPECT_EQ(*notice, NotTomlNotice(files.settings_toml, at_repair));
      continue;
    }
    const std::size_t at = now.find(stray);
    ASSERT_NE(at, std::string::npos);
    const auto number = std::count(now.begin(), now.begin() + at, '\n') + 1;
    if (c.deck) {
      EXPECT_GT(number, 3) << "the line the repair named has moved";
    }
    const std::string line = std::to_string(number);
    EXPECT_EQ(*notice,
              Utf8ToWide(kFirstRunSavedText + line + kSavedButNotReadEnd + "\n" +
                         PathToUtf8(files.settings_toml) +
                         "\n\nFirst line that is not valid TOML, line " + line + ":\n" + stray));
    SetUiLanguage(Language::Ukrainian);
    EXPECT_EQ(StartNotice(files.settings_toml, c.file, at_repair)
                  ->find(Translate(std::string(kFirstRunSavedText)) + Utf8ToWide(line) +
                         Translate(std::string(kSavedButNotReadEnd))),
              0u);
    // The next case compares English texts, and TearDown runs only after the whole loop.
    SetUiLanguage(Language::English);
  }
}

// A line of any length is cut between two characters, never inside one.
TEST_F(SettingsNoticesTest, LongLinesAreShortened) {
  const std::string ya = "\xD1\x8F";  // a letter of two bytes
  const std::string ellipsis = "\xE2\x80\xA6";
  // The limit counts characters, not bytes, which the two-byte letter tells apart.
  const std::size_t n = kShownLineCharacters;
  std::string letters;
  // Five letters too many: n of them are kept, which is 2 * n bytes. A cut after n bytes would
  // show only half as many.
  for (std::size_t i = 0; i < n + 5; ++i) letters += ya;
  // The cases stand on both sides of the limit: n characters are shown whole with no ellipsis, and
  // one more brings the ellipsis in place of the rest.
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
    // Skips the three characters of "1:\n", so that just the quoted line is compared. For an empty
    // line nothing may follow them.
    EXPECT_EQ(text.substr(text.find(u"1:\n") + 3), Utf8ToWide(c.shown)) << c.line.size();
  }
}

TEST_F(SettingsNoticesTest, SaveRefusalsSayWhy) {
  BuildSettingsSchema();
  // The refusal carries just the key. The label and the quoted value come from the row, so the row
  // must hold the bad value before the text is made.
  FindSetting("window_width")->value = "abc";
  const SaveResult unreadable = SaveRefusal(SaveStatus::UnreadableValue, "window_width");
  const std::string field = "Window Width (0 = auto): \"abc\"\n\n";
  EXPECT_EQ(SaveRefusalText(path_, unreadable), Utf8ToWide(field + kUnreadableValueText));
  EXPECT_EQ(SaveRefusalText(path_, SaveRefusal(SaveStatus::NameTaken, "window_width")),
            Utf8ToWide(field + kNameTakenText));
  // NotReadBack has two wordings: with a key it speaks of the field, and with a line number,
  // further down, of that line in the file.
  EXPECT_EQ(SaveRefusalText(path_, SaveRefusal(SaveStatus::NotReadBack, "window_width")),
            Utf8ToWide(field + kNotReadBackValueText));
  // 0.1 is above the upper bound of 0.05. The lower bound must appear as 0.0005, not in exponent
  // form.
  FindSetting("tw_mouse_camera_sensitivity")->value = "0.1";
  EXPECT_EQ(
      SaveRefusalText(path_, SaveRefusal(SaveStatus::OutOfRange, "tw_mouse_camera_sensitivity")),
      Utf8ToWide("Camera Hook Sensitivity: \"0.1\"\n\nHere the game takes values from 0.0005 "
                 "to 0.05, so nothing was saved. Correct the field and save again."));
  // Refusals that concern the file and not a field begin with this text and the path in place of a
  // label and value.
  const WideString not_saved =
      Utf8ToWide(std::string(kNotSavedText) + "\n/games/Tarnwell/tarnwell.toml\n\n");
  EXPECT_EQ(SaveRefusalText(path_, SaveRefusal(SaveStatus::NotText)),
            not_saved + Utf8ToWide(kNotTextReason));
  EXPECT_EQ(SaveRefusalText(path_, SaveRefusal(SaveStatus::Utf16Text)),
            not_saved + Utf8ToWide(kUtf16SaveReason));
  EXPECT_EQ(SaveRefusalText(path_, SaveRefusal(SaveStatus::UnclosedString, {}, 12)),
            not_saved + Utf8ToWide(std::string("Line 12") + kUnclosedStringReason));
  EXPECT_EQ(SaveRefusalText(path_, SaveRefusal(SaveStatus::NotReadBack, {}, 4)),
            not_saved + Utf8ToWide(std::string("Line 4") + kNotReadBackLineReason));
  const WideString too_deep = SaveRefusalText(path_, SaveRefusal(SaveStatus::KeysTooDeep, {}, 3));
  EXPECT_EQ(too_deep, not_saved + Utf8ToWide(std::string("Line 3") + kKeysTooDeepReason));
  // The message has to state the bound the game's reader uses, so a text with another number fails
  // here.
  EXPECT_NE(too_deep.find(Utf8ToWide("more than " + std::to_string(rex::kMaxTomlKeyDepth))),
            WideString::npos)
      << "the game's bound";

  SetUiLanguage(Language::Ukrainian);
  const WideString ukrainian = SaveRefusalText(path_, unreadable);
  EXPECT_EQ(ukrainian.find(Translate(std::string("Window Width (0 = auto)"))), 0u);
  EXPECT_NE(ukrainian.find(Translate(std::string(kUnreadableValueText))), WideString::npos);
  // Without this check, a label left in English would pass the search above.
  EXPECT_NE(Translate(std::string("Window Width (0 = auto)")), u"Window Width (0 = auto)");
}

}  // namespace
}  // namespace launcher
