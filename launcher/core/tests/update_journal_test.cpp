/*
 * Checks that a list of journal steps survives being formatted to text and parsed back, and that
 * the parser gives no value for text that is cut, extended or names unsuitable paths. Both tests
 * work on strings alone.
 */
#include "core/update_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher {
namespace {

TEST(UpdateJournalTest, ReadsBackWhatItWrites) {
  // The steps are in no sorted order, and one path has a blank and UTF-8 letters, so a parser that
  // sorted them or cut a path at its first blank would fail the comparison.
  const std::vector<JournalStep> steps = {
      {JournalStepKind::kReplace, "tarnwell.exe"},
      {JournalStepKind::kFolder, "textures/sub"},
      {JournalStepKind::kCreate, "textures/sub/\xC3\xA9t\xC3\xA9 b.png"},
      {JournalStepKind::kReplace, "PlayTarnwell.exe"},
  };
  const std::optional<std::vector<JournalStep>> read =
      ParseUpdateJournal(FormatUpdateJournal(steps));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, steps);
  // A journal without steps is still a whole one: it reads back as an empty list, not as no value.
  EXPECT_EQ(ParseUpdateJournal(FormatUpdateJournal({})), std::vector<JournalStep>());
}

// Recovery moves and deletes what the journal names, so only a whole journal
// of plain paths below the installation folder is taken.
TEST(UpdateJournalTest, RefusesADamagedOrForeignJournal) {
  const std::string whole = FormatUpdateJournal({{JournalStepKind::kCreate, "textures/a.png"}});
  struct Case {
    const char* label;
    std::string text;
  };
  // The first cut takes the last four bytes, the "end" line with its LF; the second takes the LF
  // alone.
  const Case cases[] = {
      {"empty", ""},
      {"cut before its end", whole.substr(0, whole.size() - 4)},
      {"cut inside a line", whole.substr(0, whole.size() - 1)},
      {"another header", "tw1 update journal 2\nend\n"},
      {"an unknown step", "tw1 update journal 1\nmove a.png\nend\n"},
      {"a parent folder", "tw1 update journal 1\ncreate ../a.png\nend\n"},
      {"an absolute path", "tw1 update journal 1\ncreate C:/a.png\nend\n"},
      {"a backslash", "tw1 update journal 1\ncreate textures\\a.png\nend\n"},
      {"an empty path", "tw1 update journal 1\nreplace \nend\n"},
      {"lines after its end", whole + "create b.png\n"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseUpdateJournal(c.text).has_value()) << c.label;
  }
}

}  // namespace
}  // namespace launcher
