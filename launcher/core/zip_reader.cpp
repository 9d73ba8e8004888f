// ZIP container reading after the public format description (end of central
// directory, ZIP64 end records and extra fields, central and local headers).
// Every offset and size read from the archive is checked against the
// archive's size before use; inflating is zlib's.
#include "core/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace launcher {
namespace {

// Signatures as Load32 gives them: the bytes 50 4B 03 04 in the file read as 0x04034b50.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;

// Fixed parts of the records; names, extra fields and comments of variable length follow them.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
// The end record may be followed by a comment of at most 65535 bytes.
constexpr std::size_t kMaxEndSearch = kEndSize + 0xFFFF;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint32_t kDosDirectoryAttribute = 0x10;

// Data moves through buffers of this size, so an entry of any size needs
// only this much memory.
constexpr std::size_t kChunkSize = 64 * 1024;

// The fields are little-endian and may start at odd offsets, so they are put together byte by
// byte, whatever the machine's own order and alignment rules.
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Load32(const uint8_t* p) {
  // The casts come before the shifts: a byte promotes to int, and a high byte shifted by 24 would
  // not fit there.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Load64(const uint8_t* p) {
  return static_cast<uint64_t>(Load32(p)) | (static_cast<uint64_t>(Load32(p + 4)) << 32);
}

// True when [offset, offset + length) lies inside [0, limit).
bool Within(uint64_t offset, uint64_t length, uint64_t limit) {
  // Written without offset + length, which a forged 64-bit value could wrap. With a limit of 100,
  // offset 90 takes a length of 10 but not 11.
  return offset <= limit && length <= limit - offset;
}

// What is needed to find the central directory, taken from the classic end record or, when there
// is one, from the ZIP64 record.
struct EndRecord {
  uint64_t entry_count = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;
  uint64_t position = 0;  // where the directory must end
};

// Reads the archive's tail, searches it backwards for the end record and then looks for a ZIP64
// locator right before that record. The caller still has to check the directory's range and count.
bool FindEndRecord(const ZipArchive& archive, EndRecord& end, std::string& error) {
  if (archive.size < kEndSize) {
    error = "not a zip archive (shorter than an end of central directory record)";
    return false;
  }
  const uint64_t tail_size = std::min<uint64_t>(archive.size, kMaxEndSearch);
  std::vector<uint8_t> tail(static_cast<std::size_t>(tail_size));
  if (!archive.read(archive.size - tail_size, tail.data(), tail.size())) {
    error = "cannot read the end of the archive";
    return false;
  }
  // The last signature whose comment fits into the archive is the record.
  std::size_t found = tail.size();
  // The count starts one above the last possible position because `i--` lowers it before the body
  // runs; this way position 0 is tried without the unsigned index wrapping.
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (Load32(&tail[i]) == kEndSignature && i + kEndSize + Load16(&tail[i + 20]) <= tail.size()) {
      found = i;
      break;
    }
  }
  if (found == tail.size()) {
    error = "not a zip archive (no end of central directory record)";
    return false;
  }
  const uint8_t* record = &tail[found];
  const uint64_t record_offset = archive.size - tail_size + found;
  // The number of this disk and of the disk where the directory starts; both are 0 in an archive
  // of one piece.
  if (Load16(record + 4) != 0 || Load16(record + 6) != 0) {
    error = "archives split over several disks are not supported";
    return false;
  }
  end.entry_count = Load16(record + 10);
  end.directory_size = Load32(record + 12);
  end.directory_offset = Load32(record + 16);
  end.position = record_offset;

  // The locator has a fixed place, directly before the end record. If there is no room for it, or
  // other bytes stand there, the archive is a classic one and the 32-bit values above stand.
  if (record_offset < kZip64LocatorSize) return true;
  std::array<uint8_t, kZip64LocatorSize> locator{};
  if (!archive.read(record_offset - kZip64LocatorSize, locator.data(), locator.size()) ||
      Load32(locator.data()) != kZip64LocatorSignature) {
    return true;
  }
  const uint64_t zip64_offset = Load64(&locator[8]);
  std::array<uint8_t, kZip64EndSize> zip64{};
  // Once a locator is found, its record must be valid and lie wholly before it; falling back to
  // the 32-bit fields could mean using their overflow markers as real values.
  if (!Within(zip64_offset, kZip64EndSize, record_offset - kZip64LocatorSize) ||
      !archive.read(zip64_offset, zip64.data(), zip64.size()) ||
      Load32(zip64.data()) != kZip64EndSignature) {
    error = "the ZIP64 end of central directory record is missing or damaged";
    return false;
  }
  if (Load32(&zip64[16]) != 0 || Load32(&zip64[20]) != 0) {
    error = "archives split over several disks are not supported";
    return false;
  }
  end.entry_count = Load64(&zip64[32]);
  end.directory_size = Load64(&zip64[40]);
  end.directory_offset = Load64(&zip64[48]);
  // The directory now has to lie before the ZIP64 record, which itself precedes the locator and
  // the end record.
  end.position = zip64_offset;
  return true;
}

// Replaces the 32-bit fields that hold their maximum by the ZIP64 extra
// field's values, which come in a fixed order.
bool ApplyZip64Extra(const uint8_t* extra, std::size_t extra_size, ZipEntry& entry,
                     bool offset_in_extra) {
  // The three needs are settled before any value is replaced, because the replacements overwrite
  // the fields tested here.
  const bool need_uncompressed = entry.uncompressed_size == 0xFFFFFFFFu;
  const bool need_compressed = entry.compressed_size == 0xFFFFFFFFu;
  const bool need_offset = offset_in_extra && entry.local_header_offset == 0xFFFFFFFFu;
  if (!need_uncompressed && !need_compressed && !need_offset) return true;
  std::size_t at = 0;
  while (at + 4 <= extra_size) {
    const uint16_t id = Load16(extra + at);
    const uint16_t size = Load16(extra + at + 2);
    // A block that claims more bytes than remain ends the search, and the missing values then make
    // the call fail.
    if (at + 4 + size > extra_size) break;
    if (id == kZip64ExtraId) {
      const uint8_t* field = extra + at + 4;
      std::size_t used = 0;
      auto take = [&](uint64_t& value) {
        // The block may be shorter than its values require; then the entry is refused instead of
        // reading into the next block.
        if (used + 8 > size) return false;
        value = Load64(field + used);
        used += 8;
        return true;
      };
      // Just the fields at their maximum are present in the block, so the order of these lines
      // matters. If the uncompressed size is a marker and the compressed size is 1000, the first 8
      // bytes are the uncompressed size and the 1000 stays.
      return (!need_uncompressed || take(entry.uncompressed_size)) &&
             (!need_compressed || take(entry.compressed_size)) &&
             (!need_offset || take(entry.local_header_offset));
    }
    at += 4 + size;
  }
  return false;
}

bool ReadDirectory(ZipArchive& archive, const EndRecord& end, std::string& error) {
  if (!Within(end.directory_offset, end.directory_size, end.position)) {
    error = "the central directory lies outside the archive";
    return false;
  }
  // Each record takes at least its fixed header, which bounds a forged count.
  if (end.entry_count > end.directory_size / kCentralHeaderSize) {
    error = "the entry count does not fit the central directory";
    return false;
  }
  std::vector<uint8_t> directory(static_cast<std::size_t>(end.directory_size));
  // An empty archive has a directory of 0 bytes, for which there is nothing to read.
  if (!directory.empty() &&
      !archive.read(end.directory_offset, directory.data(), directory.size())) {
    error = "cannot read the central directory";
    return false;
  }
  archive.entries.reserve(static_cast<std::size_t>(end.entry_count));
  std::size_t at = 0;
  for (uint64_t index = 0; index < end.entry_count; ++index) {
    const std::string where = "central directory entry " + std::to_string(index);
    // `at` does not pass the directory's size, thanks to the length check below, so this
    // subtraction cannot wrap.
    if (directory.size() - at < kCentralHeaderSize ||
        Load32(&directory[at]) != kCentralHeaderSignature) {
      error = where + " is damaged";
      return false;
    }
    const uint8_t* header = &directory[at];
    const std::size_t name_size = Load16(header + 28);
    const std::size_t extra_size = Load16(header + 30);
    const std::size_t comment_size = Load16(header + 32);
    // The three lengths are 16-bit values, so their sum fits easily; it is checked before the name
    // or the extra field is touched.
    if (directory.size() - at - kCentralHeaderSize < name_size + extra_size + comment_size) {
      error = where + " runs past the central directory";
      return false;
    }
    ZipEntry entry;
    entry.flags = Load16(header + 8);
    entry.method = Load16(header + 10);
    entry.crc32 = Load32(header + 16);
    entry.compressed_size = Load32(header + 20);
    entry.uncompressed_size = Load32(header + 24);
    entry.local_header_offset = Load32(header + 42);
    const uint8_t* name = header + kCentralHeaderSize;
    entry.name.assign(reinterpret_cast<const char*>(name), name_size);
    // Must follow the assignment of the 32-bit fields, as it looks for the markers in them.
    if (!ApplyZip64Extra(name + name_size, extra_size, entry, true)) {
      error = where + " lacks its ZIP64 sizes";
      return false;
    }
    // back() may not be called on an empty string, hence the substitute character.
    const char last = entry.name.empty() ? '\0' : entry.name.back();
    // Archivers mark folders in different ways: by a slash or backslash at the end of the name, or
    // by the DOS attribute in the external attributes.
    entry.is_directory =
        last == '/' || last == '\\' || (Load32(header + 38) & kDosDirectoryAttribute) != 0;
    archive.entries.push_back(std::move(entry));
    at += kCentralHeaderSize + name_size + extra_size + comment_size;
  }
  return true;
}

// Copies the data in chunks: 150000 bytes go out as 65536, 65536 and 18928. The checksum runs
// along in `crc` and is compared by ExtractZipEntry after the last chunk.
bool ExtractStored(const ZipArchive& archive, const ZipEntry& entry, uint64_t data_offset,
                   const ZipWriteChunk& write, uLong& crc, std::string& error) {
  // Stored data is not compressed, so different sizes mean a damaged entry.
  if (entry.compressed_size != entry.uncompressed_size) {
    error = "stored data whose sizes differ";
    return false;
  }
  std::vector<uint8_t> buffer(kChunkSize);
  uint64_t done = 0;
  while (done < entry.compressed_size) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<uint64_t>(kChunkSize, entry.compressed_size - done));
    if (!archive.read(data_offset + done, buffer.data(), size)) {
      error = "cannot read the entry's data";
      return false;
    }
    crc = crc32(crc, buffer.data(), static_cast<uInt>(size));
    if (!write(buffer.data(), size)) {
      error = "cannot write the entry's data";
      return false;
    }
    done += size;
  }
  return true;
}

// Inflates with one input and one output buffer and passes on what each round produces. Failures
// inside the loop leave it by break, not by return, so that inflateEnd below releases zlib's
// state.
bool ExtractDeflated(const ZipArchive& archive, const ZipEntry& entry, uint64_t data_offset,
                     const ZipWriteChunk& write, uLong& crc, std::string& error) {
  z_stream stream{};
  // Negative window bits select raw deflate data: ZIP entries carry no zlib header or trailer.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    error = "cannot start inflating";
    return false;
  }
  std::vector<uint8_t> input(kChunkSize);
  std::vector<uint8_t> output(kChunkSize);
  uint64_t read = 0;
  uint64_t written = 0;
  bool ok = true;
  bool output_full = false;  // inflate may hold more output without new input
  int status = Z_OK;
  while (ok && status != Z_STREAM_END) {
    // New input is fetched when the old is used up and the last round did not fill the output
    // buffer. After a full buffer inflate is called again first, since it may still hold data for
    // which no input is needed.
    if (stream.avail_in == 0 && !output_full) {
      // Input is wanted but the entry has no more, and the stream has not reported its end. An
      // entry with 0 compressed bytes stops here too.
      if (read == entry.compressed_size) {
        error = "the compressed data ends early";
        ok = false;
        break;
      }
      const std::size_t size =
          static_cast<std::size_t>(std::min<uint64_t>(kChunkSize, entry.compressed_size - read));
      if (!archive.read(data_offset + read, input.data(), size)) {
        error = "cannot read the entry's data";
        ok = false;
        break;
      }
      read += size;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(size);
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    status = inflate(&stream, Z_NO_FLUSH);
    output_full = stream.avail_out == 0;
    // Happens when the last output filled the buffer exactly and nothing was left over. No
    // progress was made, the output buffer is untouched, and so the next round reads input.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) continue;  // it needs more input
    if (status != Z_OK && status != Z_STREAM_END) {
      error = "the compressed data is damaged";
      ok = false;
      break;
    }
    const std::size_t produced = output.size() - stream.avail_out;
    // Checked before writing, so no more than the declared size reaches the writer, however far
    // the data would inflate. `written` stays within that size, which keeps the subtraction from
    // wrapping.
    if (produced > entry.uncompressed_size - written) {
      error = "the data is larger than its declared size";
      ok = false;
      break;
    }
    if (produced > 0) {
      crc = crc32(crc, output.data(), static_cast<uInt>(produced));
      if (!write(output.data(), produced)) {
        error = "cannot write the entry's data";
        ok = false;
        break;
      }
      written += produced;
    }
  }
  inflateEnd(&stream);
  // Checked when the stream ended properly, so that an earlier error text is not replaced.
  if (ok && written != entry.uncompressed_size) {
    error = "the data is smaller than its declared size";
    ok = false;
  }
  return ok;
}

}  // namespace

// The archive keeps `read` for later extraction, so whatever it reads from must stay available as
// long as entries are extracted.
bool OpenZipArchive(uint64_t size, ZipReadAt read, ZipArchive& archive, std::string& error) {
  archive = ZipArchive{};
  archive.size = size;
  archive.read = std::move(read);
  EndRecord end;
  if (!FindEndRecord(archive, end, error)) return false;
  if (!ReadDirectory(archive, end, error)) {
    // Entries read before the damaged one are dropped, so a failed call does not leave a partial
    // list.
    archive.entries.clear();
    return false;
  }
  return true;
}

// Checks the entry, finds its data through the local header and extracts it. The chunks are
// written before the checksum is known, so a false result can come after data has already gone to
// `write`, and the caller has to discard that output.
bool ExtractZipEntry(const ZipArchive& archive, const ZipEntry& entry, const ZipWriteChunk& write,
                     std::string& error) {
  if ((entry.flags & kFlagEncrypted) != 0) {
    error = "encrypted entries are not supported";
    return false;
  }
  if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
    error = "compression method " + std::to_string(entry.method) + " is not supported";
    return false;
  }
  std::array<uint8_t, kLocalHeaderSize> header{};
  if (!Within(entry.local_header_offset, kLocalHeaderSize, archive.size) ||
      !archive.read(entry.local_header_offset, header.data(), header.size()) ||
      Load32(header.data()) != kLocalHeaderSignature) {
    error = "the entry's local header is missing or damaged";
    return false;
  }
  // The local sizes may be zero (data descriptor) or ZIP64 markers: the
  // central directory's are the ones used.
  const uint64_t data_offset =
      entry.local_header_offset + kLocalHeaderSize + Load16(&header[26]) + Load16(&header[28]);
  if (!Within(data_offset, entry.compressed_size, archive.size)) {
    error = "the entry's data lies outside the archive";
    return false;
  }
  // This call returns the starting value of the CRC; the extractors carry it on by reference.
  uLong crc = crc32(0L, Z_NULL, 0);
  const bool ok = entry.method == kMethodStored
                      ? ExtractStored(archive, entry, data_offset, write, crc, error)
                      : ExtractDeflated(archive, entry, data_offset, write, crc, error);
  if (!ok) return false;
  if (crc != entry.crc32) {
    error = "CRC-32 mismatch";
    return false;
  }
  return true;
}

ZipReadAt ZipReadFromMemory(std::string_view bytes) {
  // The view is captured, not the bytes, so the memory must outlive the reader and any archive
  // that holds it. A range that is partly outside fails as a whole, without copying.
  return [bytes](uint64_t offset, void* buffer, std::size_t size) {
    if (!Within(offset, size, bytes.size())) return false;
    std::memcpy(buffer, bytes.data() + offset, size);
    return true;
  };
}

}  // namespace launcher
