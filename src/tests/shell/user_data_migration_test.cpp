#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tarnwell_app.h"

namespace fs = std::filesystem;

namespace {

class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tw_migration_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    legacy_ = root_ / "xdg" / "tarnwell";
    user_ = root_ / "userdata";
    cache_ = user_ / "cache";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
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
  const struct {
    const char* name;
    bool copied;
  } cases[] = {{"E0000123456789aB", true},  {"0123456789abcdef", true},
               {"0123456789abcde", false},  {"0123456789abcdef0", false},
               {"0123456789abcdeg", false}, {"cache", false}};
  for (const auto& c : cases) {
    Write(legacy_ / c.name / "profile.bin", c.name);
  }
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
  TarnwellApp::MigrateLegacyUserData(legacy_, legacy_, legacy_ / "cache");
  TarnwellApp::MigrateLegacyUserData(fs::path(), user_, cache_);
  EXPECT_FALSE(fs::exists(user_));

  const fs::path link = root_ / "legacy-link";
  fs::create_directory_symlink(legacy_, link);
  TarnwellApp::MigrateLegacyUserData(link, user_, cache_);
  EXPECT_FALSE(fs::exists(user_));
}

// A link inside a profile is copied as the link it is: one to a folder elsewhere would copy that
// whole folder into the user data, and one back up into the profile would make the copy fail at
// every start. A profile that is itself a link is copied as a folder.
TEST_F(MigrationTest, LinksInAProfileAreCopiedAsLinks) {
  const fs::path profile = legacy_ / "0123456789ABCDEF";
  Write(profile / "save" / "slot0", "the player's save");
  Write(root_ / "elsewhere" / "big.bin", "not the profile's");
  fs::create_directory_symlink(root_ / "elsewhere", profile / "out");
  fs::create_directory_symlink("..", profile / "save" / "up");
  Write(root_ / "linked profile" / "slot1", "a linked profile's save");
  fs::create_directory_symlink(root_ / "linked profile", legacy_ / "00000000000000AA");
  Migrate();
  const fs::path copy = user_ / "0123456789ABCDEF";
  EXPECT_EQ(Read(copy / "save" / "slot0"), "the player's save");
  EXPECT_TRUE(fs::is_symlink(copy / "out"));
  EXPECT_EQ(fs::read_symlink(copy / "out"), root_ / "elsewhere");
  EXPECT_TRUE(fs::is_symlink(copy / "save" / "up"));
  EXPECT_EQ(fs::read_symlink(copy / "save" / "up"), "..");
  EXPECT_FALSE(fs::is_symlink(user_ / "00000000000000AA"));
  EXPECT_EQ(Read(user_ / "00000000000000AA" / "slot1"), "a linked profile's save");
}

TEST_F(MigrationTest, FailedProfileCopyLeavesNoTargetAndIsRetriedNextStart) {
  const fs::path profile = legacy_ / "00000000DEADBEEF";
  Write(profile / "a.bin", "first file");
  Write(profile / "sub" / "b.bin", "second file");
  // A FIFO cannot be copied, so the copy fails part way through.
  ASSERT_EQ(mkfifo((profile / "sub" / "pipe").c_str(), 0600), 0);
  Write(legacy_ / "00000000CAFEF00D" / "ok.bin", "unaffected");
  Migrate();
  EXPECT_FALSE(fs::exists(user_ / "00000000DEADBEEF"));
  EXPECT_TRUE(fs::exists(user_ / "00000000CAFEF00D" / "ok.bin"));
  for (const auto& entry : fs::directory_iterator(user_)) {
    EXPECT_EQ(entry.path().filename().string().find(".migrating"), std::string::npos)
        << "left behind: " << entry.path();
  }

  fs::remove(profile / "sub" / "pipe");
  Migrate();
  EXPECT_EQ(Read(user_ / "00000000DEADBEEF" / "a.bin"), "first file");
  EXPECT_EQ(Read(user_ / "00000000DEADBEEF" / "sub" / "b.bin"), "second file");
}

TEST_F(MigrationTest, CopyInterruptedByACrashIsRedoneNextStart) {
  const fs::path shareable = legacy_ / "cache" / "shaders" / "shareable";
  Write(shareable / "pipelines.bin", "whole file");
  Write(cache_ / "shaders" / "shareable" / "pipelines.bin.migrating", "whole f");
  Write(legacy_ / "0123456789abcdef" / "p", "profile");
  Write(user_ / "0123456789abcdef.migrating" / "half", "half");
  Migrate();
  EXPECT_EQ(Read(cache_ / "shaders" / "shareable" / "pipelines.bin"), "whole file");
  EXPECT_FALSE(fs::exists(cache_ / "shaders" / "shareable" / "pipelines.bin.migrating"));
  EXPECT_EQ(Read(user_ / "0123456789abcdef" / "p"), "profile");
  EXPECT_FALSE(fs::exists(user_ / "0123456789abcdef" / "half"));
  EXPECT_FALSE(fs::exists(user_ / "0123456789abcdef.migrating"));
}

TEST_F(MigrationTest, NonAsciiFoldersSurvive) {
  legacy_ = root_ / "Données" / "tarnwell";
  user_ = root_ / "Spiele ü" / "userdata";
  cache_ = user_ / "cache";
  Write(legacy_ / "0123456789abcdef" / "p", "x");
  Migrate();
  EXPECT_EQ(Read(user_ / "0123456789abcdef" / "p"), "x");
}

}  // namespace
