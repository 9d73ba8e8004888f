/*
 * Holds the built image to the header layout a loader walks: big-endian words, a table of optional
 * headers, then security info and image data at offsets the header gives. Both regions go through
 * the same checks from one table of expected values. The file writer is then compared with the
 * in-memory builder, so the layout needs checking only once.
 */
#include "tw/guest/standin_xex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tw::guest {
namespace {

// The offset must leave four bytes in the file; nothing here checks it. Each byte is widened
// before its shift because a plain uint8_t promotes to int, where 0x82 << 24 does not fit.
uint32_t BE32(const std::vector<uint8_t>& file, size_t offset) {
  return uint32_t(file[offset]) << 24 | uint32_t(file[offset + 1]) << 16 |
         uint32_t(file[offset + 2]) << 8 | file[offset + 3];
}

// The entry point as a loader finds it: walking the optional header table.
std::optional<uint32_t> FindOptionalHeader(const std::vector<uint8_t>& file, uint32_t key) {
  const uint32_t count = BE32(file, 20);
  // Entries are eight bytes each from offset 24, key first: entry 1 has its key at 32 and its
  // value at 36. Depending on the key, the value is the datum itself or a file offset to it.
  for (uint32_t i = 0; i < count; ++i) {
    if (BE32(file, 24 + i * 8) == key) return BE32(file, 24 + i * 8 + 4);
  }
  return std::nullopt;
}

struct RegionCase {
  Region region;
  const char* name;
  uint32_t size;
  uint32_t entry;
};

constexpr RegionCase kRegions[] = {
    {Region::kEurope, "eu", 0x9A5000, 0x82851A58},
    {Region::kUsa, "usa", 0x99D000, 0x82850D60},
};

TEST(StandinXex, HeaderNamesTheEntryAndTheFileHasTheRegionalSize) {
  for (const auto& c : kRegions) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseRegion(c.name), c.region);
    EXPECT_EQ(StandinEntryPoint(c.region), c.entry);
    const auto file = BuildStandinXex(c.region);
    ASSERT_EQ(file.size(), c.size);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "XEX2");
    const uint32_t count = BE32(file, 20);
    ASSERT_GE(count, 1u);
    // Security info and image data lie past the optional header table.
    EXPECT_GE(BE32(file, 16), 24 + count * 8);
    EXPECT_GT(BE32(file, 8), BE32(file, 16));
    EXPECT_LT(BE32(file, 8), c.size);
    EXPECT_EQ(FindOptionalHeader(file, kXexEntryPointKey), c.entry);
    const auto execution_info = FindOptionalHeader(file, kXexExecutionInfoKey);
    ASSERT_TRUE(execution_info);
    // Here the value is an offset: the 24 bytes from it must end before the security info, and the
    // title id lies 12 bytes in.
    EXPECT_LT(*execution_info + 24, BE32(file, 16));
    EXPECT_EQ(BE32(file, *execution_info + 12), kStandinTitleId);
  }
}

TEST(StandinXex, UnknownRegionNamesAreRejected) {
  // The match is exact: case, a missing letter and a trailing space each count.
  for (const char* name : {"", "EU", "pal", "us", "usa "}) {
    EXPECT_FALSE(ParseRegion(name)) << name;
  }
}

TEST(StandinXex, WriteReplacesAnExistingFileAndReportsAnUnwritablePath) {
  const auto dir = std::filesystem::path(testing::TempDir()) /
                   ("standin_xex_write_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The old file's 0xA00000 bytes outnumber the new image's 0x99D000, so a write that did not
  // truncate would leave a tail and show in the size.
  const auto path = dir / "default.xex";
  { std::ofstream(path) << std::string(0xA00000, 'x'); }
  std::string error;
  ASSERT_TRUE(WriteStandinXex(Region::kUsa, path, &error)) << error;
  EXPECT_EQ(std::filesystem::file_size(path), 0x99D000u);
  std::ifstream in(path, std::ios::binary);
  // The empty braces make a default iterator, which stands for the end of the stream.
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, BuildStandinXex(Region::kUsa));

  // The writer does not create the missing parent folder, and its message has to name the path.
  EXPECT_FALSE(WriteStandinXex(Region::kEurope, dir / "missing" / "default.xex", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tw::guest
