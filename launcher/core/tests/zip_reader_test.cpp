/*
 * Feeds the ZIP reader archives that BuildZip makes in memory, so no test touches the disk. Sound
 * archives are opened and extracted back to the bytes they were built from. Damaged ones are made
 * by overwriting header fields or bytes of a sound archive before opening it. Damage to the
 * directory or the end record must make opening fail, while damage to a single entry must show up
 * only when that entry is extracted. Errors are matched by a fragment of their text, so rewording
 * a reader message can break these tests.
 */
#include "core/zip_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "zip_writer.h"

namespace launcher {
namespace {

using testing::BuildZip;
using testing::ZipFixtureEntry;
using testing::ZipFixtureOptions;

// Bytes that deflate poorly enough to span several of the reader's chunks.
std::string MixedBytes(std::size_t size) {
  // The generator has a fixed seed, so the same size gives the same bytes on each run. One byte in
  // seven is pseudo-random and the rest follow a 13-letter cycle, so the data shrinks under
  // deflate but not to almost nothing.
  std::string out(size, '\0');
  uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    out[i] = static_cast<char>((i % 7 == 0) ? (state >> 24) : 'a' + (i % 13));
  }
  return out;
}

// Keeps the archive's bytes next to the ZipArchive opened from them, so that both live equally
// long.
struct Opened {
  std::string bytes;
  ZipArchive archive;
  std::string error;
  bool ok = false;
};

// The bytes are moved into the heap object before opening, so the string given to
// ZipReadFromMemory keeps its address when the pointer is returned. Failure is recorded in `ok`
// and not asserted, because some tests expect it.
std::unique_ptr<Opened> Open(std::string bytes) {
  auto opened = std::make_unique<Opened>();
  opened->bytes = std::move(bytes);
  opened->ok = OpenZipArchive(opened->bytes.size(), ZipReadFromMemory(opened->bytes),
                              opened->archive, opened->error);
  return opened;
}

// Collects the chunks in `data`; returning true asks the reader for more. After a failure `data`
// still holds the chunks delivered before it.
bool Extract(const ZipArchive& archive, const ZipEntry& entry, std::string& data,
             std::string& error) {
  data.clear();
  return ExtractZipEntry(
      archive, entry,
      [&](const uint8_t* chunk, std::size_t size) {
        data.append(reinterpret_cast<const char*>(chunk), size);
        return true;
      },
      error);
}

// Overwrites two bytes in place, low byte first as ZIP stores numbers: 0x0801 becomes 01 08. Both
// `at` and `at + 1` must lie inside the string.
void Patch16(std::string& bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void Patch32(std::string& bytes, std::size_t at, uint32_t value) {
  Patch16(bytes, at, value & 0xFFFF);
  Patch16(bytes, at + 2, value >> 16);
}
// Searching from the end finds the header of the last entry, and skips a chance match in the entry
// data, which comes before the directory.
std::size_t CentralHeader(const std::string& bytes) { return bytes.rfind("PK\x01\x02"); }
std::size_t EndRecord(const std::string& bytes) { return bytes.rfind("PK\x05\x06"); }

TEST(ZipReaderTest, ReadsEveryLayoutBack) {
  // The explicit length 9 keeps the leading NUL of the stored data, which a plain literal would
  // end at. The folder comes after a file inside it, so the reader cannot rely on parents coming
  // first.
  const std::vector<ZipFixtureEntry> entries = {
      {"big/level.pak", MixedBytes(300 * 1024)},
      {"stored.bin", std::string("\0\x01\x02stored", 9), false},
      {"big/", ""},
      {"empty.txt", ""},
      {"\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82.txt", "UTF-8 name"},
      {"described.txt", MixedBytes(70000), true, true},
  };
  struct Layout {
    const char* label;
    ZipFixtureOptions options;
  };
  // The comment repeats the end record's signature, so a reader that simply takes the last match
  // as the end record goes wrong.
  const Layout layouts[] = {
      {"plain", {}},
      {"zip64", {true, ""}},
      {"comment", {false, std::string("PK\x05\x06 a comment that holds a signature")}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    auto opened = Open(BuildZip(entries, layout.options));
    ASSERT_TRUE(opened->ok) << opened->error;
    ASSERT_EQ(opened->archive.entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ZipEntry& entry = opened->archive.entries[i];
      SCOPED_TRACE(entry.name);
      EXPECT_EQ(entry.name, entries[i].name);
      EXPECT_EQ(entry.is_directory, entries[i].name.back() == '/');
      std::string data;
      std::string error;
      ASSERT_TRUE(Extract(opened->archive, entry, data, error)) << error;
      EXPECT_EQ(data, entries[i].data);
    }
  }
}

TEST(ZipReaderTest, RefusesDamagedArchives) {
  // Both entries are stored, which fixes the layout: local headers and data take 35 + 5000 + 35 +
  // 2 = 5072 bytes, the directory 2 * 51 = 102 and the end record 22.
  const std::string good = BuildZip({{"a.txt", MixedBytes(5000), false}, {"b.txt", "bb", false}});
  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
    const char* error;
  };
  // With the front cut off, 5096 bytes remain, but the directory is still declared to end at 5174.
  // The forged count of 5000 would need at least 230,000 bytes of 46-byte headers, against a
  // directory of 102.
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "not a zip archive"},
      {"no end record", [](std::string& b) { b.resize(b.size() - 22); }, "not a zip archive"},
      {"front cut off", [](std::string& b) { b.erase(0, 100); }, "outside the archive"},
      {"forged entry count",
       [](std::string& b) {
         Patch16(b, EndRecord(b) + 8, 5000);
         Patch16(b, EndRecord(b) + 10, 5000);
       },
       "does not fit"},
      {"second entry damaged", [](std::string& b) { Patch32(b, CentralHeader(b), 0); },
       "entry 1 is damaged"},
      {"name past the directory", [](std::string& b) { Patch16(b, CentralHeader(b) + 28, 900); },
       "runs past"},
      {"split archive", [](std::string& b) { Patch16(b, EndRecord(b) + 4, 1); }, "several disks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = good;
    c.damage(bytes);
    auto opened = Open(bytes);
    EXPECT_FALSE(opened->ok);
    EXPECT_NE(opened->error.find(c.error), std::string::npos) << opened->error;
    // A refused archive exposes no entries, even when the first one was read before the second
    // turned out damaged.
    EXPECT_TRUE(opened->archive.entries.empty());
  }
}

TEST(ZipReaderTest, RefusesEntriesWhoseDataIsWrong) {
  const std::string payload = MixedBytes(100000);
  struct Case {
    const char* label;
    bool deflate;
    std::function<void(std::string&)> damage;
    const char* error;
  };
  // The data of "a.bin" starts at 30 + 5, after the fixed local header and the name. In the
  // central header, offset 8 holds the flags, 10 the method, 20 the compressed size, 24 the full
  // size and 42 the local header's position.
  const Case cases[] = {
      {"flipped stored byte", false, [](std::string& b) { b[30 + 5 + 10] ^= 0x01; }, "CRC-32"},
      {"flipped deflated byte", true, [](std::string& b) { b[30 + 5 + 200] ^= 0x55; }, ""},
      {"declared size too small", true,
       [](std::string& b) { Patch32(b, CentralHeader(b) + 24, 1000); }, "larger than"},
      {"declared size too large", true,
       [](std::string& b) { Patch32(b, CentralHeader(b) + 24, 200000); }, "smaller than"},
      {"compressed size cut", true, [](std::string& b) { Patch32(b, CentralHeader(b) + 20, 100); },
       "ends early"},
      {"compressed size past the end", true,
       [](std::string& b) { Patch32(b, CentralHeader(b) + 20, 0x7FFFFFFF); }, "outside"},
      {"unknown method", true, [](std::string& b) { Patch16(b, CentralHeader(b) + 10, 12); },
       "method 12"},
      {"encrypted", true, [](std::string& b) { Patch16(b, CentralHeader(b) + 8, 0x0801); },
       "encrypted"},
      {"local header elsewhere", true, [](std::string& b) { Patch32(b, CentralHeader(b) + 42, 7); },
       "local header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = BuildZip({{"a.bin", payload, c.deflate}});
    c.damage(bytes);
    auto opened = Open(bytes);
    // Opening has to succeed here: these faults belong to one entry and are reported by its
    // extraction.
    ASSERT_TRUE(opened->ok) << opened->error;
    std::string data;
    std::string error;
    EXPECT_FALSE(Extract(opened->archive, opened->archive.entries[0], data, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ZipReaderTest, StopsWhenTheWriterRefuses) {
  auto opened = Open(BuildZip({{"a.bin", MixedBytes(200000)}}));
  ASSERT_TRUE(opened->ok);
  int chunks = 0;
  std::string error;
  // The callback accepts the first chunk and refuses the second. A count of exactly 2 shows that
  // the data spans several chunks and that the reader made no further call after the refusal.
  EXPECT_FALSE(ExtractZipEntry(
      opened->archive, opened->archive.entries[0],
      [&](const uint8_t*, std::size_t) { return ++chunks < 2; }, error));
  EXPECT_EQ(chunks, 2);
  EXPECT_EQ(error, "cannot write the entry's data");
}

}  // namespace
}  // namespace launcher
