/*
 * Takes launcher.ini through its round trip: bytes on disk are read into the one map behind
 * LauncherIni(), changed there, and written back under a fixed header. The map outlives each test,
 * so the tests read a file or assign the whole map before they rely on it. A path that reading
 * refuses, or a read-only file, must also be refused by the write and stay as it was. The last
 * test needs no file and works out the prompt style from the map alone.
 */
#include "core/launcher_ini.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The dash is spelled as its three UTF-8 bytes, so the byte comparison does not depend on the
// encoding of this source.
constexpr const char* kHeader =
    "; TWLauncher persistent settings (read by launcher only \xE2\x80\x94 SDK never\r\n"
    "; touches this file, so settings survive F4 SaveConfig wipes).\r\n";

TEST(LauncherIniTest, ReadsKeysAndValuesAsWritten) {
  TempFolder folder;
  const fs::path path = folder.path() / "launcher.ini";
  // Keys are trimmed and put in lower case, so the last two lines are one key and the later value,
  // 1, wins. Values are trimmed but otherwise kept: quotes and "; note" stay part of them. Section
  // lines, comments and lines without an equals sign give no entry even when, as in "; comment =
  // no", one could be split. Both line endings count, and so does a last line without any.
  WriteBytes(path,
             "[general]\r\n"
             "; comment = no\r\n"
             "# comment = no\n"
             "no equals sign\r\n"
             "  Launcher_Language\t =  uk  \r\n"
             "launcher_prompt_style = ps_solid ; note\n"
             "quoted = \"xbox\"\r\n"
             "empty =\r\n"
             "deck_preset_applied = 0\r\n"
             "DECK_PRESET_APPLIED = 1");
  ASSERT_EQ(ReadLauncherIni(path), FileReadResult::Loaded);
  EXPECT_EQ(LauncherIni(), (LauncherIniMap{{"launcher_language", "uk"},
                                           {"launcher_prompt_style", "ps_solid ; note"},
                                           {"quoted", "\"xbox\""},
                                           {"empty", ""},
                                           {"deck_preset_applied", "1"}}));
}

TEST(LauncherIniTest, WriteThenReadThenWriteIsByteExact) {
  TempFolder folder;
  const fs::path path = folder.path() / "launcher.ini";
  // A missing file is a normal first start: the map has to be empty after it, or keys from an
  // earlier test would follow the header below.
  ASSERT_EQ(ReadLauncherIni(path), FileReadResult::Missing);
  ASSERT_TRUE(WriteLauncherIni(path));
  EXPECT_EQ(ReadBytes(path), kHeader);

  // Given with shader_cache_shared_fp before launcher_steam_overlay, yet written in the order of
  // the keys, which makes the output repeatable byte for byte.
  LauncherIni() = {{"launcher_language", "en"},
                   {"shader_cache_shared_fp", "0123456789abcdef"},
                   {"launcher_steam_overlay", "off"}};
  ASSERT_TRUE(WriteLauncherIni(path));
  const std::string written = ReadBytes(path);
  EXPECT_EQ(written, std::string(kHeader) +
                         "launcher_language = en\r\n"
                         "launcher_steam_overlay = off\r\n"
                         "shader_cache_shared_fp = 0123456789abcdef\r\n");
  // A copy, because the read refills the very map it is compared with.
  const LauncherIniMap before = LauncherIni();
  ReadLauncherIni(path);
  EXPECT_EQ(LauncherIni(), before);
  ASSERT_TRUE(WriteLauncherIni(path));
  EXPECT_EQ(ReadBytes(path), written);
  EXPECT_FALSE(fs::exists(folder.path() / "launcher.ini.tmp"));
}

TEST(LauncherIniTest, UnreadableFileIsNotReplaced) {
  TempFolder folder;
  const fs::path path = folder.path() / "launcher.ini";
  // A directory exists under the name but cannot be read as a file, which sets it apart from a
  // missing one.
  fs::create_directory(path);
  EXPECT_EQ(ReadLauncherIni(path), FileReadResult::Unreadable);
  EXPECT_TRUE(LauncherIni().empty());
  LauncherIni()["launcher_language"] = "uk";
  EXPECT_FALSE(WriteLauncherIni(path));
  EXPECT_TRUE(fs::is_directory(path));
}

// Notepad saves as UTF-16 ("Unicode") or with a UTF-8 mark: the keys are the
// same keys, and the next write stores them as UTF-8.
TEST(LauncherIniTest, ReadsTheFileInTheEncodingsOfTextEditors) {
  const std::string text = "launcher_language = uk\r\nlauncher_native_offer_v2 = no\r\n";
  std::string utf16;
  // Each ASCII character followed by a zero byte is little-endian UTF-16. The braces make a string
  // of these two characters; parentheses would ask for c copies of the zero.
  for (char c : text) utf16 += std::string{c, '\0'};
  struct Case {
    const char* label;
    std::string bytes;
  };
  // Without a mark, the zero bytes between the letters are all there is to tell UTF-16 by.
  const Case cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
      {"UTF-16 with its mark", "\xFF\xFE" + utf16},
      {"UTF-16 without a mark", utf16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    const fs::path path = folder.path() / "launcher.ini";
    WriteBytes(path, c.bytes);
    ASSERT_EQ(ReadLauncherIni(path), FileReadResult::Loaded);
    const LauncherIniMap expected = {{"launcher_language", "uk"},
                                     {"launcher_native_offer_v2", "no"}};
    EXPECT_EQ(LauncherIni(), expected);
    ASSERT_TRUE(WriteLauncherIni(path));
    // The two keys of the text already stand in sorted order with CRLF ends, so the rewritten file
    // is the header and the text, without the mark.
    EXPECT_EQ(ReadBytes(path), kHeader + text);
  }
}

// Files no launcher wrote, in launcher.ini's place: each reads as unreadable
// at once (none is read into memory), and none is replaced.
TEST(LauncherIniTest, FilesThatAreNotSettingsAreLeftAlone) {
  TempFolder folder;
  const fs::path path = folder.path() / "launcher.ini";
  // Reads first and then tries to write with a key in the map, so there is something to store and
  // the refusal comes from the file. No .tmp may appear either: the write has to give up before it
  // starts a new file.
  const auto expect_left_alone = [&path](const char* label, FileReadResult read) {
    SCOPED_TRACE(label);
    EXPECT_EQ(ReadLauncherIni(path), read);
    LauncherIni()["launcher_language"] = "uk";
    EXPECT_FALSE(WriteLauncherIni(path));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  };
  // Sparse: past the limit without taking the disk space.
  WriteBytes(path, "launcher_language = en\r\n");
  // The file begins with a valid key and is one byte too long, so its size alone makes the read
  // refuse it.
  fs::resize_file(path, rex::kMaxSettingsFileBytes + 1);
  expect_left_alone("a file past the limit", FileReadResult::TooLarge);
  // The shift is done in uintmax_t because 64 << 30 is 2 to the power 36, too large for a 32-bit
  // int.
  fs::resize_file(path, std::uintmax_t{64} << 30);
  expect_left_alone("a file of 64 GiB", FileReadResult::TooLarge);
  EXPECT_EQ(fs::file_size(path), std::uintmax_t{64} << 30);
  fs::remove(path);
#ifndef _WIN32
  // This device has no last byte, so reading until the end would not return. The link is followed,
  // and the answer is Unreadable, not TooLarge.
  fs::create_symlink("/dev/zero", path);
  expect_left_alone("a link to a device without end", FileReadResult::Unreadable);
#endif
}

TEST(LauncherIniTest, ReadOnlyFileIsReadButNotReplaced) {
  TempFolder folder;
  const fs::path path = folder.path() / "launcher.ini";
  WriteBytes(path, "launcher_language = uk\r\n");
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_EQ(ReadLauncherIni(path), FileReadResult::Loaded);
  EXPECT_EQ(LauncherIni().at("launcher_language"), "uk");
  LauncherIni()["launcher_language"] = "en";
  EXPECT_FALSE(WriteLauncherIni(path));
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(ReadBytes(path), "launcher_language = uk\r\n");
}

TEST(LauncherIniTest, PromptStyleResolution) {
  struct Case {
    LauncherIniMap ini;
    const char* style;
  };
  // A launcher_prompt_style that is present decides alone: with the value "bogus" the result is
  // keyboard, although launcher_key_prompts = off would give xbox by itself. Values have to match
  // exactly, so "Xbox", quotes, a trailing note or "Off" are not recognised and fall back to
  // keyboard.
  const Case cases[] = {
      {{}, "keyboard"},
      {{{"launcher_prompt_style", "ps_outline"}}, "ps_outline"},
      {{{"launcher_prompt_style", "ps_solid ; note"}}, "keyboard"},
      {{{"launcher_prompt_style", "\"xbox\""}}, "keyboard"},
      {{{"launcher_prompt_style", "Xbox"}}, "keyboard"},
      {{{"launcher_key_prompts", "off"}}, "xbox"},
      {{{"launcher_key_prompts", "on"}}, "keyboard"},
      {{{"launcher_key_prompts", "Off"}}, "keyboard"},
      {{{"launcher_key_prompts", "off"}, {"launcher_prompt_style", "bogus"}}, "keyboard"},
      {{{"launcher_key_prompts", "off"}, {"launcher_prompt_style", "ps_fullsolid"}},
       "ps_fullsolid"},
  };
  for (const Case& c : cases) {
    // Assigning the whole map also drops the keys of the case before.
    LauncherIni() = c.ini;
    EXPECT_EQ(ResolvePromptStyle(), c.style);
  }
}

}  // namespace
}  // namespace launcher
