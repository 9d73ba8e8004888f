// Reading a ZIP archive: the container (end records, central directory, local
// headers, ZIP64) and the entries' data, stored or deflated, checked against
// their CRC-32 and declared sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Reads exactly `size` bytes at `offset`; false when it cannot.
using ZipReadAt = std::function<bool(uint64_t offset, void* buffer, std::size_t size)>;
// Takes the next piece of an entry's data; false stops the extraction.
using ZipWriteChunk = std::function<bool(const uint8_t* data, std::size_t size)>;

struct ZipEntry {
  std::string name;  // as stored: UTF-8 by this archive's convention
  uint16_t flags = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
  bool is_directory = false;
};

struct ZipArchive {
  uint64_t size = 0;
  ZipReadAt read;
  std::vector<ZipEntry> entries;  // in central-directory order
};

// Reads the archive's directory. On failure `error` says what is wrong.
bool OpenZipArchive(uint64_t size, ZipReadAt read, ZipArchive& archive, std::string& error);

// Streams one entry's uncompressed data to `write`. Fails on an unsupported
// method, encryption, data outside the archive, a size or CRC-32 mismatch,
// or when `write` refuses a chunk.
bool ExtractZipEntry(const ZipArchive& archive, const ZipEntry& entry, const ZipWriteChunk& write,
                     std::string& error);

// A reader over bytes in memory, which must outlive it.
ZipReadAt ZipReadFromMemory(std::string_view bytes);

}  // namespace launcher
