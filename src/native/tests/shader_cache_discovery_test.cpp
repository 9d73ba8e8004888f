/*
 * Checks the search for a native shader cache under a folder, which has two candidate places, and
 * the report on candidates that are there but cannot be used. Header builds the start of a cache
 * file, and the fixture writes such bytes with a chosen age into a folder of its own for each
 * test. FindNativeShaderCache must pass over a bad candidate, and DefectiveShaderCaches must then
 * name it with its defect. A missing file or a directory is neither found nor reported.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "native_graphics_system.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;

// Builds 16 bytes: 8 of magic, then both counts low byte first, so Header(1, 10) ends in 01 00 00
// 00 0A 00 00 00. Eight characters are read from magic whatever its length, so it must have at
// least that many.
std::string Header(std::uint32_t entries, std::uint32_t code_size, const char* magic = "TWNS0001") {
  std::string bytes(magic, 8);
  for (std::uint32_t v : {entries, code_size}) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return bytes;
}

class ShaderCacheDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    folder_ = fs::temp_directory_path() /
              ("tw_cache_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left files here.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Write(const fs::path& path, const std::string& bytes, int age_seconds = 0) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement. The time must be set
    // after that, since writing out the data would change it again.
    std::ofstream(path, std::ios::binary) << bytes;
    fs::last_write_time(path, now_ - std::chrono::seconds(age_seconds));
    return path;
  }

  fs::path folder_;
  // Taken once per test, so that two files written with the same age get exactly the same time,
  // which the tie case needs.
  const fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(ShaderCacheDiscoveryTest, Candidates) {
  const fs::path native = ShaderCachePathNative(folder_);
  const fs::path shareable = ShaderCachePathShareable(folder_);
  EXPECT_EQ(native, folder_ / "native" / "tw_native_shaders.bin");
  EXPECT_EQ(shareable,
            folder_ / "userdata" / "cache" / "shaders" / "shareable" / "tw_native_shaders.bin");

  // A valid file holds at least 16 bytes of header, 24 per entry and the code. Header(2, 0) needs
  // 64 and gets 63; Header(1, 10) needs 50 and gets 49, or 55 in the case with trailing bytes,
  // which is accepted. Ages are in seconds, so the larger one is the older file.
  struct Case {
    const char* what;
    std::string native_bytes;  // empty: no file
    std::string shareable_bytes;
    int native_age;
    int shareable_age;
    int expected;  // 0 none, 1 native, 2 shareable
  } cases[] = {
      {"missing", "", "", 0, 0, 0},
      {"a header alone", Header(0, 0), "", 0, 0, 1},
      {"8 bytes", std::string("TWNS0001"), "", 0, 0, 0},
      {"15 bytes", Header(0, 0).substr(0, 15), "", 0, 0, 0},
      {"bad magic", Header(0, 0, "TWNS0002"), "", 0, 0, 0},
      {"entries missing", Header(2, 0) + std::string(47, '\0'), "", 0, 0, 0},
      {"code missing", Header(1, 10) + std::string(24 + 9, '\0'), "", 0, 0, 0},
      {"complete with trailing bytes", Header(1, 10) + std::string(24 + 10 + 5, '\0'), "", 0, 0, 1},
      {"sizes whose sum passes 32 bits", Header(0xFFFFFFFF, 0xFFFFFFFF), "", 0, 0, 0},
      {"equal times: native wins", Header(0, 0), Header(0, 0), 5, 5, 1},
      {"newer shareable wins", Header(0, 0), Header(0, 0), 50, 5, 2},
      {"newer native wins", Header(0, 0), Header(0, 0), 5, 50, 1},
      {"only shareable valid", Header(0, 0, "XXXX0001"), Header(0, 0), 0, 0, 2},
  };
  for (const Case& c : cases) {
    // Both places are emptied first, because an empty string writes nothing and a file from the
    // case before would still be found.
    fs::remove_all(folder_ / "native");
    fs::remove_all(folder_ / "userdata");
    if (!c.native_bytes.empty()) Write(native, c.native_bytes, c.native_age);
    if (!c.shareable_bytes.empty()) Write(shareable, c.shareable_bytes, c.shareable_age);
    const std::optional<fs::path> found = FindNativeShaderCache(folder_);
    const std::optional<fs::path> expected =
        c.expected == 0 ? std::nullopt : std::optional(c.expected == 1 ? native : shareable);
    EXPECT_EQ(found, expected) << c.what;
  }

  fs::remove_all(folder_ / "native");
  fs::remove_all(folder_ / "userdata");
  // Makes a directory at the path of the cache file itself, not just its parent.
  fs::create_directories(native);
  Write(shareable, Header(0, 0));
  EXPECT_EQ(FindNativeShaderCache(folder_), shareable) << "a directory of that name is skipped";
}

// A candidate that is there but no valid cache file is named with what is wrong with it, so that
// it is not reported as missing.
TEST_F(ShaderCacheDiscoveryTest, CandidatesThatAreThereButNotValidSayWhy) {
  const fs::path native = ShaderCachePathNative(folder_);
  const fs::path shareable = ShaderCachePathShareable(folder_);
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    ShaderCacheDefect defect;
    // Both sizes are filled in for a truncated file only and stay 0 for a bad header. With both
    // counts at 0xFFFFFFFF the needed size passes 32 bits, so it has to be worked out in 64. The
    // valid case ends before its last three values are looked at.
    std::uint64_t size;
    std::uint64_t needed;
  } cases[] = {
      {"8 bytes", std::string("TWNS0001"), false, ShaderCacheDefect::kBadHeader, 0, 0},
      {"bad magic", Header(0, 0, "TWNS0002"), false, ShaderCacheDefect::kBadHeader, 0, 0},
      {"entries missing", Header(2, 0) + std::string(47, '\0'), false,
       ShaderCacheDefect::kTruncated, 63, 64},
      {"code missing", Header(1, 10) + std::string(24 + 9, '\0'), false,
       ShaderCacheDefect::kTruncated, 49, 50},
      {"sizes whose sum passes 32 bits", Header(0xFFFFFFFF, 0xFFFFFFFF), false,
       ShaderCacheDefect::kTruncated, 16, 16 + 24 * 0xFFFFFFFFull + 0xFFFFFFFFull},
      {"complete", Header(0, 0), true, ShaderCacheDefect::kUnreadable, 0, 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder_ / "native");
    Write(native, c.bytes);
    const std::vector<DefectiveShaderCache> defective = DefectiveShaderCaches(folder_);
    if (c.valid) {
      EXPECT_TRUE(defective.empty()) << c.what;
      continue;
    }
    // Stops the test here if the list is empty, as the lines below index into it.
    ASSERT_EQ(defective.size(), 1u) << c.what;
    EXPECT_EQ(defective[0].path, native) << c.what;
    EXPECT_EQ(defective[0].defect, c.defect) << c.what;
    EXPECT_EQ(defective[0].size, c.size) << c.what;
    EXPECT_EQ(defective[0].needed, c.needed) << c.what;
  }

  fs::remove_all(folder_ / "native");
  EXPECT_TRUE(DefectiveShaderCaches(folder_).empty()) << "nothing there";
  fs::create_directories(native);
  EXPECT_TRUE(DefectiveShaderCaches(folder_).empty()) << "a directory is no file";
  fs::remove_all(folder_ / "native");
  // The header promises one entry of 24 bytes that is not there, and the other file is shorter
  // than a header. Both are reported, the native one first.
  Write(native, Header(1, 0));
  Write(shareable, "TWNS");
  const std::vector<DefectiveShaderCache> both = DefectiveShaderCaches(folder_);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].path, native);
  EXPECT_EQ(both[1].path, shareable);
  EXPECT_EQ(both[1].defect, ShaderCacheDefect::kBadHeader);
}

// A pipe or a device in a candidate's place is not read (a pipe would wait for a writer for
// good): it cannot be read, and a valid file beside it is still found.
TEST_F(ShaderCacheDiscoveryTest, APipeOrADeviceIsNotReadAndCannotBeRead) {
  const fs::path native = ShaderCachePathNative(folder_);
  const fs::path shareable = ShaderCachePathShareable(folder_);
  Write(shareable, Header(0, 0));
  for (const char* what : {"pipe", "device"}) {
    SCOPED_TRACE(what);
    // This removes the symbolic link itself in a later round, not what it points to.
    fs::remove_all(folder_ / "native");
    fs::create_directories(native.parent_path());
    if (std::string(what) == "pipe") {
      ASSERT_EQ(mkfifo(native.c_str(), 0644), 0);
    } else {
      // Reading this device never reaches an end, so the search has to judge by the kind of file
      // before it reads.
      fs::create_symlink("/dev/zero", native);
    }
    EXPECT_EQ(FindNativeShaderCache(folder_), shareable);
    const std::vector<DefectiveShaderCache> defective = DefectiveShaderCaches(folder_);
    ASSERT_EQ(defective.size(), 1u);
    EXPECT_EQ(defective[0].path, native);
    EXPECT_EQ(defective[0].defect, ShaderCacheDefect::kUnreadable);
  }
}

}  // namespace
}  // namespace tw::native
