// The core's file handling and text conversions on the real Win32 runtime.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "core/launcher_ini.h"
#include "core/settings_file.h"
#include "core/settings_schema.h"
#include "core/settings_toml.h"
#include "core/settings_toml_repair.h"
#include "core/settings_toml_save.h"
#include "core/text.h"
#include "temp_folder.h"
#include "toml_fixtures.h"
#include "toml_key_depth.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::DeepKeyCases;
using testing::DeepKeyFile;
using testing::DeepKeyFileOf;
using testing::DeeplyNestedFile;
using testing::Nesting;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(CoreOnWindowsTest, RewritesReplaceAnExistingFile) {
  TempFolder folder;
  const fs::path path = folder.path() / L"\u0442\u0435\u0441\u0442.toml";  // a non-ASCII name
  WriteBytes(path, "old");
  ASSERT_TRUE(WriteFileAtomically(path, "new"));
  EXPECT_EQ(ReadBytes(path), "new");
  EXPECT_FALSE(fs::exists(path.wstring() + L".tmp"));

  BuildSettingsSchema();
  FindSetting("texture_path")->value = "C:\\mods";
  ASSERT_TRUE(SaveSettingsToml(path).saved());
  EXPECT_EQ(ReadBytes(path.wstring() + L".backup"), "new");
  const std::string first = ReadBytes(path);
  EXPECT_EQ(first.substr(0, 5), "new\r\n") << "the player's line stays";
  FindSetting("texture_path")->value = "C:\\mods\\tex";
  ASSERT_TRUE(SaveSettingsToml(path).saved());
  BuildSettingsSchema();
  ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
  EXPECT_EQ(SettingValue("texture_path"), "C:\\mods\\tex");
  EXPECT_EQ(ReadBytes(path.wstring() + L".backup"), first);

  const fs::path ini = folder.path() / L"launcher.ini";
  LauncherIni() = {{"launcher_language", "uk"}};
  ASSERT_TRUE(WriteLauncherIni(ini));
  LauncherIni()["deck_preset_applied"] = "1";
  ASSERT_TRUE(WriteLauncherIni(ini));
  ReadLauncherIni(ini);
  EXPECT_EQ(LauncherIni().size(), 2u);
}

// The read-only attribute keeps the file from both writers; the rename that
// replaces files would otherwise clear it.
TEST(CoreOnWindowsTest, ReadOnlyFileIsLeftAsItIs) {
  TempFolder folder;
  const fs::path path = folder.path() / L"tarnwell.toml";
  WriteBytes(path, "vsync = false\r\n");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  BuildSettingsSchema();
  EXPECT_EQ(RepairSettingsToml(path), RepairResult::ReadOnly);
  FindSetting("vsync")->value = "true";
  EXPECT_FALSE(SaveSettingsToml(path).saved());
  EXPECT_EQ(ReadBytes(path), "vsync = false\r\n");
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Wine renames over a read-only file and drops its mark; launcher.ini is left
// as Windows leaves it.
TEST(CoreOnWindowsTest, ReadOnlyLauncherIniIsLeftAsItIs) {
  TempFolder folder;
  const fs::path path = folder.path() / L"launcher.ini";
  WriteBytes(path, "launcher_language = uk\r\n");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(ReadLauncherIni(path), FileReadResult::Loaded);
  LauncherIni()["launcher_language"] = "en";
  EXPECT_FALSE(WriteLauncherIni(path));
  EXPECT_EQ(ReadBytes(path), "launcher_language = uk\r\n");
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Runs `work` on a thread with the stack a Windows program gets by default.
void OnDefaultStack(const std::function<void()>& work) {
  constexpr SIZE_T kDefaultStack = 1 << 20;
  const auto run = [](void* argument) -> DWORD {
    (*static_cast<const std::function<void()>*>(argument))();
    return 0;
  };
  HANDLE thread =
      CreateThread(nullptr, kDefaultStack, run, const_cast<std::function<void()>*>(&work),
                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// The recursion of both the scanner and the game's reader is bounded, so
// that a deeply nested value cannot overflow the 1 MiB stack of a Windows
// thread: the file is no TOML, and the setting after it is read and saved in
// place.
TEST(CoreOnWindowsTest, DeepNestingFitsTheStack) {
  OnDefaultStack([] {
    TempFolder folder;
    const fs::path path = folder.path() / L"tarnwell.toml";
    for (const Nesting nesting : {Nesting::Arrays, Nesting::InlineTables}) {
      for (const bool one_line : {true, false}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(nesting) << " " << one_line);
        const std::string text = DeeplyNestedFile(nesting, 200000, one_line);
        WriteBytes(path, text);
        BuildSettingsSchema();
        BadTomlLine bad;
        EXPECT_EQ(RepairSettingsToml(path, &bad), RepairResult::NotToml);
        // Inline tables this deep also nest their keys too deeply, which the
        // game finds first.
        EXPECT_EQ(bad.number, one_line ? 1u : 257u);
        BuildSettingsSchema();
        ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
        EXPECT_EQ(SettingValue("vsync"), "false");
        FindSetting("vsync")->value = "true";
        if (nesting == Nesting::InlineTables) {
          EXPECT_EQ(SaveSettingsToml(path).status, SaveStatus::KeysTooDeep);
          continue;
        }
        ASSERT_TRUE(SaveSettingsToml(path).saved());
        const std::string value = text.substr(0, text.find("\nvsync"));
        EXPECT_EQ(ReadBytes(path).substr(0, value.size()), value);
      }
    }
  });
}

// Keys at the game's bound are parsed within the stack of a Windows thread;
// one level more, or 50,000, makes the file no TOML, found without recursion.
TEST(CoreOnWindowsTest, DeepKeysFitTheStack) {
  OnDefaultStack([] {
    TempFolder folder;
    const fs::path path = folder.path() / L"tarnwell.toml";
    for (const auto [form, depth] : DeepKeyCases(50000)) {
      SCOPED_TRACE(::testing::Message() << "form " << static_cast<int>(form) << ", " << depth);
      const DeepKeyFile file = DeepKeyFileOf(form, depth);
      const bool refused = depth > rex::kMaxTomlKeyDepth;
      WriteBytes(path, file.text);
      BuildSettingsSchema();
      BadTomlLine bad;
      EXPECT_EQ(RepairSettingsToml(path, &bad),
                refused ? RepairResult::NotToml : RepairResult::Repaired);
      EXPECT_EQ(bad.number, refused ? file.deepest_line : 0u);
      WriteBytes(path, file.text);
      BuildSettingsSchema();
      ASSERT_EQ(LoadSettingsToml(path), FileReadResult::Loaded);
      FindSetting("vsync")->value = "true";
      EXPECT_EQ(SaveSettingsToml(path).status,
                refused ? SaveStatus::KeysTooDeep : SaveStatus::Saved);
    }
  });
}

TEST(CoreOnWindowsTest, FolderInPlaceOfAFileIsUnreadable) {
  TempFolder folder;
  const fs::path path = folder.path() / L"tarnwell.toml";
  fs::create_directory(path);
  std::string bytes;
  EXPECT_EQ(ReadFileBytes(path, bytes), FileReadResult::Unreadable);
  EXPECT_EQ(ReadFileBytes(folder.path() / L"none.toml", bytes), FileReadResult::Missing);
  // Just past the limit (Wine gives a file no more length than the disk has room for).
  const fs::path large = folder.path() / L"launcher.ini";
  WriteBytes(large, "launcher_language = uk\r\n");
  fs::resize_file(large, rex::kMaxSettingsFileBytes + 1);
  EXPECT_EQ(ReadFileBytes(large, bytes), FileReadResult::TooLarge);
  EXPECT_TRUE(bytes.empty());
}

TEST(CoreOnWindowsTest, ConversionsAgreeWithTheSystem) {
  // Encoded surrogates are left out: Wine gives two U+FFFD for the three bytes,
  // the core one per byte, as the maximal-subpart rule of Unicode says.
  const std::string samples[] = {
      "PLAY",
      "\xD0\x93\xD0\xA0\xD0\x90\xD0\xA2\xD0\x98",
      "\xE2\x80\x94 \xC2\xAB\xC2\xBB",
      "\xF0\x9F\x8E\xAE",
      "a\xC3",
      "\xE2\x82z",
      "\xC0\xAF",
      "\x80x",
  };
  for (const std::string& sample : samples) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, sample.data(), static_cast<int>(sample.size()), nullptr, 0);
    std::wstring system(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, sample.data(), static_cast<int>(sample.size()), system.data(),
                        units);
    EXPECT_EQ(Utf8ToWide(sample.data(), sample.size()), system) << sample;
  }
  const std::wstring wide = Translate(std::string("Settings"));
  EXPECT_EQ(wide, L"Settings");
}

}  // namespace
}  // namespace launcher
