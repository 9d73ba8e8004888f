/*
 * Runs TarnwellApp::MigrateLegacyUserData on throwaway folder trees and checks what arrives at the
 * new place. Each test builds a legacy tree, and in some cases an already filled target, then
 * calls the migration and compares the files on disk. A repeated call in the same test stands for
 * the next start. Tests that also look for log lines clear the shared capture right before the
 * call, so that earlier lines cannot satisfy or spoil the check.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tarnwell_app.h"

namespace fs = std::filesystem;

namespace {

// SetUp creates root_ alone; the other three are only names until Write or the migration makes
// them. A test can therefore take the mere existence of user_ as proof that something was
// migrated. cache_ lies inside user_, so that check covers both.
class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tw_migration_XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so pattern holds the real name only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    legacy_ = root_ / "xdg" / "tarnwell";
    user_ = root_ / "userdata";
    cache_ = user_ / "cache";
  }
  void TearDown() override {
    // With an error code a failed cleanup is ignored instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // migration runs.
    std::ofstream(path, std::ios::binary) << text;
  }
  // A missing file reads as an empty string, so comparing with a non-empty text also proves that
  // the file exists.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Migrate() { TarnwellApp::MigrateLegacyUserData(legacy_, user_, cache_); }

  fs::path root_;
  fs::path legacy_;
  fs::path user_;
  fs::path cache_;
};

TEST_F(MigrationTest, CopiesOnlyProfileFoldersNamedBySixteenHexDigits) {
  // Both letter cases count as hex digits. The refused names miss by one thing each: 15 digits, 17
  // digits, a "g" among 16 characters, and a name that is no number at all.
  const struct {
    const char* name;
    bool copied;
  } cases[] = {{"E0000123456789aB", true},  {"0123456789abcdef", true},
               {"0123456789abcde", false},  {"0123456789abcdef0", false},
               {"0123456789abcdeg", false}, {"cache", false}};
  for (const auto& c : cases) {
    Write(legacy_ / c.name / "profile.bin", c.name);
  }
  // The name would pass as a profile's, so only its being a file keeps it out.
  Write(legacy_ / "FFFFFFFFFFFFFFFF", "a file, not a profile folder");
  Migrate();
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(user_ / c.name / "profile.bin"), c.copied) << c.name;
  }
  EXPECT_FALSE(fs::exists(user_ / "FFFFFFFFFFFFFFFF"));
  // The legacy place is left as it was.
  EXPECT_TRUE(fs::exists(legacy_ / "0123456789abcdef" / "profile.bin"));
}

TEST_F(MigrationTest, NeverOverwritesWhatExistsAtTheNewPlace) {
  // Profile and cache are both filled on each side. In the cache the merge goes file by file:
  // a.bin exists and is kept, while b.bin beside it is still copied.
  Write(legacy_ / "0123456789ABCDEF" / "save" / "slot0", "legacy, newer");
  Write(user_ / "0123456789ABCDEF" / "save" / "slot0", "already here");
  Write(legacy_ / "cache" / "shaders" / "shareable" / "a.bin", "legacy a");
  Write(legacy_ / "cache" / "shaders" / "shareable" / "b.bin", "legacy b");
  Write(cache_ / "shaders" / "shareable" / "a.bin", "kept a");
  Migrate();
  EXPECT_EQ(Read(user_ / "0123456789ABCDEF" / "save" / "slot0"), "already here");
  EXPECT_EQ(Read(cache_ / "shaders" / "shareable" / "a.bin"), "kept a");
  EXPECT_EQ(Read(cache_ / "shaders" / "shareable" / "b.bin"), "legacy b");
  // A second start finds nothing more to do and changes nothing.
  Migrate();
  EXPECT_EQ(Read(cache_ / "shaders" / "shareable" / "b.bin"), "legacy b");
}

TEST_F(MigrationTest, SameRootOrLinkedLegacyRootMigratesNothing) {
  Write(legacy_ / "0123456789abcdef" / "p", "x");
  // The legacy tree holds a valid profile, so in these calls the roots alone are the reason to do
  // nothing: first both are the same folder, then the legacy one is empty.
  TarnwellApp::MigrateLegacyUserData(legacy_, legacy_, legacy_ / "cache");
  TarnwellApp::MigrateLegacyUserData(fs::path(), user_, cache_);
  EXPECT_FALSE(fs::exists(user_));

  const fs::path link = root_ / "legacy-link";
  // The link leads to that same valid profile; only its being a link stops the migration.
  fs::create_directory_symlink(legacy_, link);
  TarnwellApp::MigrateLegacyUserData(link, user_, cache_);
  EXPECT_FALSE(fs::exists(user_));
}

// Only regular files and folders are migrated. A link inside a profile would lead the copy out of
// it (or back up into it), a pipe would fail the copy at every start: each is left out, with one
// line for the profile. A profile that is itself a link is not copied from wherever it points.
TEST_F(MigrationTest, WhatIsNoFileOrFolderIsLeftOutAndNoLinkIsFollowed) {
  const fs::path profile = legacy_ / "0123456789ABCDEF";
  Write(profile / "save" / "slot0", "the player's save");
  Write(root_ / "elsewhere" / "big.bin", "not the profile's");
  // The items to be left out are this link, "file link", "up" and "pipe", which makes the 4 in the
  // expected log line. "up" points back at the profile, so following it would never end by itself.
  fs::create_directory_symlink(root_ / "elsewhere", profile / "out");
  fs::create_symlink(root_ / "elsewhere" / "big.bin", profile / "save" / "file link");
  fs::create_directory_symlink("..", profile / "save" / "up");
  ASSERT_EQ(mkfifo((profile / "save" / "pipe").c_str(), 0600), 0);
  Write(root_ / "linked profile" / "slot1", "a linked profile's save");
  fs::create_directory_symlink(root_ / "linked profile", legacy_ / "00000000000000AA");
  rex::test::LogCapture::Get().Clear();
  Migrate();
  const fs::path copy = user_ / "0123456789ABCDEF";
  EXPECT_EQ(Read(copy / "save" / "slot0"), "the player's save");
  std::vector<std::string> copied;
  for (const auto& entry : fs::recursive_directory_iterator(copy)) {
    copied.push_back(fs::relative(entry.path(), copy).string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"save", "save/slot0"}));
  // symlink_status looks at the entry itself, so a link copied as a link would be noticed too,
  // even a dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(user_ / "00000000000000AA")));
  // Which item is met first depends on the iteration order, so the expected text ends with the
  // profile's path.
  const auto left_out = rex::test::LogCapture::Get().Find(
      "Profile migration of 0123456789ABCDEF: 4 item(s) that are no regular file or folder not "
      "copied (the first: " +
      profile.string());
  EXPECT_EQ(left_out.size(), 1u);
  EXPECT_EQ(rex::test::LogCapture::Get()
                .Find("Profile 00000000000000AA in " + legacy_.string() +
                      " is a link, not a folder; it is not migrated")
                .size(),
            1u);
  // The next start finds the profile migrated and says nothing more of it.
  rex::test::LogCapture::Get().Clear();
  Migrate();
  EXPECT_TRUE(rex::test::LogCapture::Get().Find("0123456789ABCDEF").empty());
}

// A copy that fails part way (here on a file-size limit) leaves nothing at the new place, names
// its cause, and is made again at the next start.
TEST_F(MigrationTest, FailedProfileCopyLeavesNoTargetAndIsRetriedNextStart) {
  const fs::path profile = legacy_ / "00000000DEADBEEF";
  Write(profile / "a.bin", "first file");
  // 64 KiB is well over the 4096 byte limit set below, while "first file" fits. The copy thus
  // fails after part of the profile has been written.
  Write(profile / "sub" / "b.bin", std::string(64 * 1024, 'b'));
  Write(legacy_ / "00000000CAFEF00D" / "ok.bin", "unaffected");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // migration can handle.
  const auto saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered; the hard one stays, so the saved value can be set again
  // without privileges.
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  rex::test::LogCapture::Get().Clear();
  Migrate();
  // The limit holds for the whole process, so it is lifted before the checks and the second
  // migration.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, saved_handler);
  EXPECT_FALSE(fs::exists(user_ / "00000000DEADBEEF"));
  EXPECT_TRUE(fs::exists(user_ / "00000000CAFEF00D" / "ok.bin"));
  for (const auto& entry : fs::directory_iterator(user_)) {
    EXPECT_EQ(entry.path().filename().string().find(".migrating"), std::string::npos)
        << "left behind: " << entry.path();
  }
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Profile migration of 00000000DEADBEEF failed: the file would grow larger than this disk or "
      "this user may have"));

  Migrate();
  EXPECT_EQ(Read(user_ / "00000000DEADBEEF" / "a.bin"), "first file");
  EXPECT_EQ(Read(user_ / "00000000DEADBEEF" / "sub" / "b.bin"), std::string(64 * 1024, 'b'));
}

TEST_F(MigrationTest, CopyInterruptedByACrashIsRedoneNextStart) {
  const fs::path shareable = legacy_ / "cache" / "shaders" / "shareable";
  Write(shareable / "pipelines.bin", "whole file");
  // A ".migrating" name marks a copy that was not finished. This one holds the first 7 of 10
  // bytes, so keeping it would show in the comparison.
  Write(cache_ / "shaders" / "shareable" / "pipelines.bin.migrating", "whole f");
  Write(legacy_ / "0123456789abcdef" / "p", "profile");
  // The legacy profile has no file "half". If it turned up in the finished profile, the leftover
  // folder would have been continued instead of started anew.
  Write(user_ / "0123456789abcdef.migrating" / "half", "half");
  Migrate();
  EXPECT_EQ(Read(cache_ / "shaders" / "shareable" / "pipelines.bin"), "whole file");
  EXPECT_FALSE(fs::exists(cache_ / "shaders" / "shareable" / "pipelines.bin.migrating"));
  EXPECT_EQ(Read(user_ / "0123456789abcdef" / "p"), "profile");
  EXPECT_FALSE(fs::exists(user_ / "0123456789abcdef" / "half"));
  EXPECT_FALSE(fs::exists(user_ / "0123456789abcdef.migrating"));
}

TEST_F(MigrationTest, NonAsciiFoldersSurvive) {
  // The paths set by SetUp are replaced but stay below root_, so TearDown still removes them.
  legacy_ = root_ / "Données" / "tarnwell";
  user_ = root_ / "Spiele ü" / "userdata";
  cache_ = user_ / "cache";
  Write(legacy_ / "0123456789abcdef" / "p", "x");
  Migrate();
  EXPECT_EQ(Read(user_ / "0123456789abcdef" / "p"), "x");
}

}  // namespace
