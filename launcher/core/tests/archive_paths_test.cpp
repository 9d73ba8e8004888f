/*
 * Pins down how names in an archive are judged before they are compared or turned into paths. The
 * first two tests cover SafeArchivePath, which either normalises a name or refuses it; the third
 * covers ComparableArchiveName, which reduces names to a common form and has no refusal. The last
 * two deal with 8.3 short names: MayBeShortNameOf judges one pair of names, and FindShortNameAlias
 * looks for such a pair in a whole list. Each test walks a table of literal cases and prints the
 * failing entry.
 */
#include "core/archive_paths.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

// Backslashes become '/', while empty and "." components vanish, so "a//./b/" gives "a/b". COM10
// passes because the device names end in a single digit, and the UTF-8 bytes of the last case come
// back unchanged.
TEST(SafeArchivePathTest, NormalisesPlainNames) {
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"PlayTarnwell.exe", "PlayTarnwell.exe"},
      {"TWRecomp-v2.1/prompts/a.png", "TWRecomp-v2.1/prompts/a.png"},
      {"textures\\sub\\b.png", "textures/sub/b.png"},
      {"a//./b/", "a/b"},
      {"./native/", "native"},
      {"README.txt", "README.txt"},
      {"console.log", "console.log"},  // starts like CON but is no device
      {"COM10.txt", "COM10.txt"},
      {"\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82.txt",
       "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82.txt"},
  };
  for (const Case& c : cases) {
    const auto path = SafeArchivePath(c.name);
    // ASSERT ends the test here on a refusal, as the next line dereferences the optional.
    ASSERT_TRUE(path.has_value()) << c.name;
    EXPECT_EQ(*path, c.path) << c.name;
  }
}

// Names are refused rather than mended: "a..b" fails although it climbs nowhere, and "./" and "//"
// fail because no component remains. A device name counts in any case, in any folder and with an
// extension or blanks after it; "COM\xC2\xB9" ends in a superscript one, which Windows takes as a
// digit.
TEST(SafeArchivePathTest, RefusesNamesThatLeaveTheFolderOrNameDevices) {
  const char* const unsafe[] = {
      "",
      "/etc/passwd",
      "\\Windows\\win.ini",
      "C:\\evil.exe",
      "C:evil.exe",
      "data/file.txt:stream",
      "../outside.txt",
      "a/../../outside.txt",
      "a\\..\\..\\outside.txt",
      "a..b",
      "./",
      "//",
      "CON",
      "prompts/con.png",
      "aux",
      "NUL.txt",
      "nul .txt",
      "LPT1",
      "com9.dat",
      "COM\xC2\xB9",
      "CONOUT$",
      "trailing-dot.",
      "trailing-blank /x",
      "question?.txt",
      "star*.txt",
      "pipe|.txt",
      "quote\".txt",
      "tab\tname",
  };
  for (const char* name : unsafe) EXPECT_FALSE(SafeArchivePath(name).has_value()) << name;
  // The explicit length keeps the NUL in the name; as a plain C string it would be cut to "a".
  EXPECT_FALSE(SafeArchivePath(std::string_view("a\0b", 3)).has_value());
}

// Trailing dots and blanks go from every component, so "TWRecomp. /prompts /a.png" gives
// "TWRecomp/prompts/a.png", and "..." leaves nothing. Letter case is kept.
TEST(ComparableArchiveNameTest, ReducesNamesAsWindowsResolvesThem) {
  struct Case {
    const char* name;
    const char* comparable;
  };
  const Case cases[] = {
      {"TWRecomp/PlayTarnwell.exe", "TWRecomp/PlayTarnwell.exe"},
      {"TWRecomp\\PlayTarnwell.exe", "TWRecomp/PlayTarnwell.exe"},
      {"TWRecomp//./PlayTarnwell.exe", "TWRecomp/PlayTarnwell.exe"},
      {"TWRecomp/PlayTarnwell.exe.", "TWRecomp/PlayTarnwell.exe"},
      {"TWRecomp/PlayTarnwell.exe . .", "TWRecomp/PlayTarnwell.exe"},
      {"TWRecomp. /prompts /a.png", "TWRecomp/prompts/a.png"},
      {"prompts/", "prompts"},
      {"/prompts/a.png", "prompts/a.png"},
      {" lead/a", " lead/a"},  // leading blanks stay
      {"a.b", "a.b"},
      {"...", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ComparableArchiveName(c.name), c.comparable) << c.name;
}

// A match means possible, not certain: K3X is accepted for three different names, so the form of a
// hash counts and not its value. In "LO1A2B~1" two letters precede four hexadecimal digits, which
// is why "LO1G2B~1" fails. "LONGF~10" keeps five letters so that the tilde and two digits still
// fit in eight characters.
TEST(MayBeShortNameOfTest, KnowsTheFormsWindowsAndWineGive) {
  struct Case {
    const char* alias;
    const char* name;
    bool alias_of;
  };
  const Case cases[] = {
      {"LONGFI~1.TXT", "LongFileName.txt", true},  // Windows, the first of a stem
      {"longfi~2.txt", "LongFileName.txt", true},  // any case, any number
      {"LONGF~10.TXT", "LongFileName.txt", true},  // a stem cut shorter for two digits
      {"LO1A2B~1.TXT", "LongFileName.txt", true},  // Windows' hashed form
      {"LONG~K3X.TXT", "LongFileName.txt", true},  // Wine's hashed form
      {"AB~~~K3X.LON", "ab.longext", true},        // Wine pads a short stem with '~'
      {"MYFILE~1", "My File Name", true},          // Windows drops blanks
      {"MY_F~K3X", "My File Name", true},          // Wine writes '_' for them
      {"A_BC~1.TXT", "a+b c.txt", true},
      {"ARCHIV~1.GZ", "archive.tar.gz", true},  // Windows drops dots inside the stem
      {"_BER~1.TXT",
       "\xC3\xBC"
       "ber long name.txt",
       true},
      {"LONGFI~1.DOC", "LongFileName.txt", false},  // another extension
      {"LONGFI~1", "LongFileName.txt", false},
      {"OTHERN~1.TXT", "LongFileName.txt", false},  // another stem
      {"LO1G2B~1.TXT", "LongFileName.txt", false},  // not hexadecimal
      {"SHORT~1.TXT", "short.txt", false},          // a valid 8.3 name gets no short name
      {"TEXTUR~1", "textures", false},
      {"README.TXT", "readme text file.txt", false},  // no '~'
      {"~1.TXT", "LongFileName.txt", false},
      {"LONGFI~.TXT", "LongFileName.txt", false},
      {"LONGFILE~1.TXT", "LongFileName.txt", false},  // too long for an 8.3 name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayBeShortNameOf(c.alias, c.name), c.alias_of) << c.alias << " " << c.name;
  }
}

// The result holds the index of the short name first and that of the long name second, so {1, 0}
// means the second entry may alias the first. Parent folders must agree apart from case, and two
// names that both look short make no pair.
TEST(FindShortNameAliasTest, ComparesComponentsOfOneFolder) {
  using Names = std::vector<std::string>;
  using Found = std::optional<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char* label;
    Names names;
    Found found;
  };
  const Case cases[] = {
      {"two files", {"TWRecomp/LongFileName.txt", "TWRecomp/LONGFI~1.TXT"}, Found({1, 0})},
      {"a folder by its short name",
       {"TWRecomp/textures/LongFolderName/a.png", "twrecomp/TEXTURES/LONGFO~1/b.png"},
       Found({1, 0})},
      {"a folder and a file", {"LongFolderName/a.png", "LONGFO~1"}, Found({1, 0})},
      {"other folders", {"one/LongFileName.txt", "two/LONGFI~1.TXT"}, std::nullopt},
      {"no long name", {"a/LONGFI~1.TXT", "a/LONGFI~2.TXT"}, std::nullopt},
      {"a release", {"TWRecomp/PlayTarnwell.exe", "TWRecomp/prompts/a.png"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FindShortNameAlias(c.names), c.found) << c.label;
}

}  // namespace
}  // namespace launcher
