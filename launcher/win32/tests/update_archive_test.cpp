// The checks an update archive passes before anything is staged, called as
// the launcher calls them before it hands an archive to the helper, and the
// paths the update's file calls take at any length.
#include "update_archive.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/update_space.h"
#include "file_tree.h"
#include "helper_run.h"

namespace {

namespace fs = std::filesystem;
using launcher::ExtendedPath;
using launcher::UpdateRefusalKind;
using launcher::testing::ZipFixtureEntry;
using namespace launcher_test;

// ExtendedPath leaves short paths as they are and gives long ones the prefix that lifts the usual
// length limit. Windows does not tidy a prefixed path, so forward slashes and dot folders have to
// be resolved before the prefix goes on.
TEST(ExtendedPathTest, LongPathsGetTheirFullFormAfterTheLongPathPrefix) {
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  // Long enough for the bare relative name to count as long. The longest path expected back
  // unchanged has 3 + 244 = 247 characters, while 250 already gets the prefix.
  const std::wstring name(250, L'n');
  struct Case {
    const char* label;
    std::wstring path;
    std::wstring extended;
  };
  // A share swaps its two leading backslashes for the UNC form of the prefix, a relative name is
  // first joined to the current folder, and a path that has the prefix already must not get a
  // second one.
  const Case cases[] = {
      {"short", L"C:\\short\\path.txt", L"C:\\short\\path.txt"},
      {"just short enough", L"C:\\" + std::wstring(244, L'a'), L"C:\\" + std::wstring(244, L'a')},
      {"long", L"C:\\" + name + L"\\x.png", L"\\\\?\\C:\\" + name + L"\\x.png"},
      {"long with forward slashes", L"C:/" + name + L"/x.png", L"\\\\?\\C:\\" + name + L"\\x.png"},
      {"long with a dot folder", L"C:\\.\\" + name, L"\\\\?\\C:\\" + name},
      {"long on a share", L"\\\\server\\share\\" + name, L"\\\\?\\UNC\\server\\share\\" + name},
      {"long and relative", name, L"\\\\?\\" + launcher::JoinPath(current, name)},
      {"prefixed already", L"\\\\?\\C:\\" + name, L"\\\\?\\C:\\" + name},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedPath(c.path), c.extended) << c.label;
}

// What the player is told, in the launcher's words, for each archive that the
// helper would refuse; the launcher asks before it closes.
TEST_F(HelperRun, TheLaunchersCheckRefusesWhatTheHelperWould) {
  // Six folders of 199 characters, each with its slash, add 1,200 to the 17 characters here. Every
  // single name stays below the 256 that another case has refused, so this path shows that only
  // the length of one name counts, not that of the whole path.
  std::string long_path = "TWRecomp/textures";
  for (char c = 'a'; c < 'g'; ++c) long_path += "/" + std::string(199, c);
  // The extra entries are added to an otherwise good release, so they or the journal are the only
  // cause of a refusal. An expected kNone goes with an empty message in both languages.
  struct Case {
    const char* label;
    std::vector<ZipFixtureEntry> extra;
    bool unfinished;  // an interrupted update's journal in the installation
    UpdateRefusalKind kind;
    std::wstring english;
    std::wstring ukrainian;
  };
  // Names that differ only in case count as the same, for files and for folders: TEXTURES/Sub as a
  // file collides with textures/sub as the folder of b.png. The messages quote both spellings as
  // the archive has them.
  const Case cases[] = {
      {"a name twice",
       {{"TWRecomp/TARNWELL.EXE", "7 bytes"}},
       false,
       UpdateRefusalKind::kRepeatedName,
       L"The update was not installed: its archive holds one name twice: TWRecomp/tarnwell.exe and "
       L"TWRecomp/TARNWELL.EXE",
       L"Оновлення не встановлено: його архів містить одну назву двічі: TWRecomp/tarnwell.exe і "
       L"TWRecomp/TARNWELL.EXE"},
      {"a file where another entry's folder is",
       {{"TWRecomp/TEXTURES/Sub", "7 bytes"}},
       false,
       UpdateRefusalKind::kRepeatedName,
       L"The update was not installed: its archive holds one name twice: TWRecomp/TEXTURES/Sub "
       L"and TWRecomp/textures/sub/b.png",
       L"Оновлення не встановлено: його архів містить одну назву двічі: TWRecomp/TEXTURES/Sub і "
       L"TWRecomp/textures/sub/b.png"},
      {"a short name of another",
       {{"TWRecomp/textures/LongFileName.png", "long"},
        {"TWRecomp/textures/LONGFI~1.PNG", "short"}},
       false,
       UpdateRefusalKind::kShortNameClash,
       L"The update was not installed: its archive holds one name twice: "
       L"TWRecomp/textures/LONGFI~1.PNG may be the short name of "
       L"TWRecomp/textures/LongFileName.png",
       L"Оновлення не встановлено: його архів містить одну назву двічі: "
       L"TWRecomp/textures/LONGFI~1.PNG може бути короткою назвою "
       L"TWRecomp/textures/LongFileName.png"},
      {"an unsafe name",
       {{"TWRecomp/../escape.txt", "x"}},
       false,
       UpdateRefusalKind::kUnsafeName,
       L"The update was not installed: its archive holds a name that cannot be written safely: "
       L"TWRecomp/../escape.txt",
       L"Оновлення не встановлено: його архів містить назву, яку неможливо безпечно записати: "
       L"TWRecomp/../escape.txt"},
      {"a name too long for any file system here",
       {{"TWRecomp/textures/" + std::string(256, 'x'), "x"}},
       false,
       UpdateRefusalKind::kNameTooLong,
       L"The update was not installed: its archive holds a name that is too long: TWRecomp/"
       L"textures/" +
           std::wstring(256, L'x'),
       L"Оновлення не встановлено: його архів містить задовгу назву: TWRecomp/textures/" +
           std::wstring(256, L'x')},
      {"an interrupted update not yet put back",
       {},
       true,
       UpdateRefusalKind::kUnfinishedUpdate,
       L"The update was not installed: an interrupted earlier update could not be put back "
       L"completely yet. The launcher tries again at its next start.",
       L"Оновлення не встановлено: попереднє перерване оновлення ще не вдалося повністю скасувати. "
       L"Лаунчер спробує знову під час наступного запуску."},
      {"a path of 1,200 characters",
       {{long_path + "/deep.png", "deep"}},
       false,
       UpdateRefusalKind::kNone,
       L"",
       L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    // The release's own entries come first and the case's entries last, which also settles the
    // order in which a repeated name's two spellings appear in the expected message.
    std::vector<ZipFixtureEntry> entries = Release("TWRecomp/");
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    WriteArchive(entries);
    // Here the archive itself is good; the journal in the installation is enough for a refusal.
    if (c.unfinished) WriteFile(install_ / L"tw1_update.journal", "tw1 update journal 1\nend\n");
    const launcher::UpdateRefusal refusal = CheckedAsTheLauncherChecks();
    EXPECT_EQ(refusal.kind, c.kind);
    EXPECT_EQ(launcher::UpdateRefusalMessage(refusal), c.english);
    // The same refusal is worded twice. It carries the kind and the names but no finished text, so
    // the language counts when the message is built, not when the archive is checked.
    launcher::SetUiLanguage(launcher::Language::Ukrainian);
    EXPECT_EQ(launcher::UpdateRefusalMessage(refusal), c.ukrainian);
    // The language is a setting of the whole process. Left at Ukrainian, it would make the English
    // comparison of the next case fail. The checks in between do not return early, so this line is
    // reached.
    launcher::SetUiLanguage(launcher::Language::English);
  }
}

}  // namespace
