#include "core/archive_paths.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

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
    ASSERT_TRUE(path.has_value()) << c.name;
    EXPECT_EQ(*path, c.path) << c.name;
  }
}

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
  EXPECT_FALSE(SafeArchivePath(std::string_view("a\0b", 3)).has_value());
}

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

}  // namespace
}  // namespace launcher
