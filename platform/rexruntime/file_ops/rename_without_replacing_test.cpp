// The rename that never replaces: what is at the new name, of any kind, stays.
#include "rename_without_replacing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Returns the whole text of a file, or an empty string if it cannot be opened, so a missing file
// fails the comparisons below.
std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RenameWithoutReplacing, MovesOnlyToAFreeName) {
  const fs::path root = fs::temp_directory_path() / ("rex_rename_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "folder");
  std::ofstream(root / "from") << "moved";
  std::ofstream(root / "file") << "kept";
  // The target does not exist, so a check that followed the link would take this name for free.
  fs::create_symlink(root / "nowhere", root / "dangling link");
  for (const char* taken : {"file", "folder", "dangling link"}) {
    SCOPED_TRACE(taken);
    std::error_code ec;
    rex::RenameWithoutReplacing(root / "from", root / taken, ec);
    EXPECT_EQ(ec, std::errc::file_exists);
    // The source must survive each refusal, as the next round and the final move use it again.
    EXPECT_EQ(Read(root / "from"), "moved");
  }
  EXPECT_EQ(Read(root / "file"), "kept");
  // Looks at the link itself, which a plain rename would have replaced with the file.
  EXPECT_TRUE(fs::is_symlink(root / "dangling link"));

  std::error_code ec;
  rex::RenameWithoutReplacing(root / "from", root / "free", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(Read(root / "free"), "moved");
  EXPECT_FALSE(fs::exists(root / "from"));
  fs::remove_all(root);
}

}  // namespace
