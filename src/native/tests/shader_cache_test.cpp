// Loading native shader cache files written by the shared writer, well-formed and malformed.
#include "native_renderer/shader_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "log_capture.h"
#include "native_graphics_system.h"
#include "shader_cache_writer.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;
using rex::test::LogCapture;
using shader_tools::ShaderCacheFile;

// Each test gets an empty log and a folder named after the process. The tests of one process share
// that name one after another, so TearDown must remove the folder for the next one to start clean.
class ShaderCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tw_shader_cache_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    LogCapture::Get().Clear();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The file name is fixed, so each call replaces the file of the one before.
  fs::path Write(const std::vector<std::uint8_t>& bytes) {
    const fs::path path = folder_ / "tw_native_shaders.bin";
    EXPECT_TRUE(shader_tools::WriteFileBytes(path, bytes));
    return path;
  }
  static std::vector<std::uint8_t> Code(std::size_t size, std::uint8_t fill) {
    return std::vector<std::uint8_t>(size, fill);
  }

  fs::path folder_;
};

TEST_F(ShaderCacheTest, LoadsEntriesInPlaceAndTheFirstOfAKeyWins) {
  ShaderCacheFile file;
  file.Add(0x1111, Code(8, 0xA1), 1);
  file.Add(0x2222, Code(4, 0xB2));
  file.Add(0x1111, Code(2, 0xC3));
  std::vector<std::uint8_t> bytes = file.Bytes();
  bytes.resize(bytes.size() + 5, 0xEE);  // bytes after the code are ignored
  ShaderCache cache;
  ASSERT_TRUE(cache.LoadFile(Write(bytes)));
  // Three entries were added under two keys, so the cache holds two. The log line below counts
  // what the file holds instead: 3 shaders and 8 + 4 + 2 = 14 bytes.
  EXPECT_EQ(cache.size(), 2u);
  const ShaderCacheEntry* first = cache.Find(0x1111);
  ASSERT_NE(first, nullptr);
  // The size tells the two entries of this key apart: 8 bytes for the first, 2 for the one that
  // lost.
  EXPECT_EQ(first->size, 8u);
  EXPECT_EQ(first->flags & kShaderQuadInstanced, 1u);
  const std::span<const std::uint8_t> code = cache.Code(*first);
  EXPECT_EQ(std::vector<std::uint8_t>(code.begin(), code.end()), Code(8, 0xA1));
  ASSERT_NE(cache.Find(0x2222), nullptr);
  EXPECT_EQ(cache.Code(*cache.Find(0x2222))[0], 0xB2);
  EXPECT_EQ(cache.Find(0x3333), nullptr);
  EXPECT_TRUE(
      LogCapture::Get().Contains("Native renderer: shader cache loaded, 3 shaders, 14 "
                                 "bytes of DXIL"));
}

TEST_F(ShaderCacheTest, FilesThatCannotBeLoadedLeaveTheCacheEmpty) {
  ShaderCacheFile one;
  one.Add(0x1111, Code(8, 1));
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"15 bytes", [] { return std::vector<std::uint8_t>(15, 0); }, "has a bad header"},
      {"other magic",
       [] {
         ShaderCacheFile file;
         // Changes only the last character of the magic, and that is enough for the file to be
         // refused.
         file.magic[7] = '2';
         return file.Bytes();
       },
       "has a bad header"},
      {"one byte short",
       [&] {
         // The whole file is 16 + 24 + 8 = 48 bytes, so 47 are left and the last byte of code is
         // missing.
         std::vector<std::uint8_t> bytes = one.Bytes();
         bytes.pop_back();
         return bytes;
       },
       "Native renderer: shader cache truncated"},
      {"entry count past the file",
       [&] {
         ShaderCacheFile file = one;
         // Only the number in the header grows, while the file still holds one entry. The size
         // check has to catch this before that many entries are read.
         file.count = 0xFFFFFFFF;
         return file.Bytes();
       },
       "Native renderer: shader cache truncated"},
      {"code size past the file",
       [&] {
         ShaderCacheFile file = one;
         file.code_size = 0xFFFFFFFF;
         return file.Bytes();
       },
       "Native renderer: shader cache truncated"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since three of them expect the same message and an earlier one would
    // satisfy the check.
    LogCapture::Get().Clear();
    ShaderCache cache;
    EXPECT_FALSE(cache.LoadFile(Write(c.bytes()))) << c.what;
    EXPECT_EQ(cache.size(), 0u) << c.what;
    EXPECT_EQ(cache.Find(0x1111), nullptr) << c.what;
    EXPECT_TRUE(LogCapture::Get().Contains(c.message)) << c.what;
  }
  ShaderCache cache;
  // A file that cannot be opened is a failure of its own, with its own message, and not a bad
  // header.
  EXPECT_FALSE(cache.LoadFile(folder_ / "missing.bin"));
  EXPECT_TRUE(LogCapture::Get().Contains("cannot be opened - every draw will be skipped"));
}

// The search finds the current folder's candidate one byte short: its load says so, where a
// search that skipped it would say the cache was not found.
TEST_F(ShaderCacheTest, TheLoadOfAFoundCandidateThatIsIncompleteSaysSo) {
  ShaderCacheFile one;
  one.Add(0x1111, Code(8, 1));
  std::vector<std::uint8_t> bytes = one.Bytes();
  bytes.pop_back();
  const fs::path path = ShaderCachePathNative(folder_);
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(shader_tools::WriteFileBytes(path, bytes));
  const fs::path previous = fs::current_path();
  // Load takes no path and searches from the current folder, which belongs to the whole process.
  // It is put back right after the load, before any check and before TearDown removes the folder.
  fs::current_path(folder_);
  ShaderCache cache;
  cache.Load();
  fs::current_path(previous);
  EXPECT_EQ(cache.size(), 0u);
  LogCapture& log = LogCapture::Get();
  EXPECT_TRUE(log.Contains("Native renderer: shader cache " + path.string())) << path;
  EXPECT_TRUE(log.Contains("Native renderer: shader cache truncated"));
  // Both messages above must come from trying the file. A candidate dropped by the search would
  // give this one.
  EXPECT_FALSE(log.Contains("not found"));
}

TEST_F(ShaderCacheTest, AnEmptyFileOfSixteenBytesLoads) {
  ShaderCache cache;
  // A header with no entries and no code is complete, so the load succeeds although the cache
  // stays empty. The return value, not the size, tells success from failure.
  ASSERT_TRUE(cache.LoadFile(Write(ShaderCacheFile{}.Bytes())));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(LogCapture::Get().Contains(
      "Native renderer: shader cache loaded, 0 shaders, 0 bytes of DXIL"));
}

TEST_F(ShaderCacheTest, AnEntryWhoseCodeLeavesTheCodeAreaIsSkipped) {
  ShaderCacheFile file;
  file.Add(0x1111, Code(8, 1));
  file.Add(0x2222, Code(8, 2));
  // In 32 bits the sum would come to 3 and seem to fit, so the end has to be worked out in a wider
  // type.
  file.entries.push_back({0x3333, 4, 0xFFFFFFFF, 0, 0});  // 4 + 0xFFFFFFFF wraps in 32 bits
  // Starts exactly at the end of the 16 bytes, so even one byte lies outside.
  file.entries.push_back({0x4444, 16, 1, 0, 0});
  // The second entry starts at 8, so with 9 bytes it would end at 17, one past the code area.
  file.entries[1].size = 9;
  ShaderCache cache;
  // A bad entry costs only itself: the load succeeds and the first shader can still be found.
  ASSERT_TRUE(cache.LoadFile(Write(file.Bytes())));
  EXPECT_NE(cache.Find(0x1111), nullptr);
  EXPECT_EQ(cache.Find(0x2222), nullptr);
  EXPECT_EQ(cache.Find(0x3333), nullptr);
  EXPECT_EQ(cache.Find(0x4444), nullptr);
  EXPECT_EQ(LogCapture::Get().Find("outside the 16 bytes of code - skipped").size(), 3u);
}

TEST_F(ShaderCacheTest, BytesLoadLikeAFile) {
  ShaderCacheFile file;
  file.Add(0x1111, Code(3, 7));
  const std::vector<std::uint8_t> bytes = file.Bytes();
  ShaderCache cache;
  ASSERT_TRUE(cache.LoadBytes(bytes));
  ASSERT_NE(cache.Find(0x1111), nullptr);
  // The same bytes less one, 42 of 16 + 24 + 3 = 43, are refused, so bytes in memory get the same
  // length check as a file.
  EXPECT_FALSE(cache.LoadBytes(std::span(bytes).first(bytes.size() - 1)));
}

}  // namespace
}  // namespace tw::native
