/*
 * Writes ZIP archives byte by byte for the reader's tests. For each entry BuildZip appends a local
 * header and the data to the archive, and at the same time collects the matching central header in
 * a separate string. Once the entries are done, that directory is appended, followed by the end
 * records that point back to it. Offsets are taken from the archive's size just before the part
 * they refer to is written, so the order of the appends matters.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace launcher::testing {
namespace {

// Only the low 16 bits are written, low byte first; a longer length or count is cut without
// notice.
void Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

// Negative window bits give a raw deflate stream without zlib's header and checksum, the form ZIP
// entries hold.
std::string Deflate(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case size for this stream's settings, so one deflate call with
  // Z_FINISH can complete; the string is then cut to the bytes produced.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string BuildZip(const std::vector<ZipFixtureEntry>& entries,
                     const ZipFixtureOptions& options) {
  constexpr uint32_t kMax32 = 0xFFFFFFFFu;
  std::string archive;
  std::string directory;
  for (const ZipFixtureEntry& entry : entries) {
    const bool folder = !entry.name.empty() && entry.name.back() == '/';
    // Folders are stored even when the entry asks for deflate, which is the default.
    const bool deflated = entry.deflate && !folder;
    const std::string payload = deflated ? Deflate(entry.data) : entry.data;
    // The checksum covers the original data, not the deflated payload.
    const uint32_t crc =
        crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), entry.data.size());
    const uint64_t offset = archive.size();
    // Bit 3 announces a data descriptor after the data; bit 11 marks the name as UTF-8.
    const uint16_t flags = static_cast<uint16_t>((entry.data_descriptor ? 0x0008 : 0) | 0x0800);
    const uint16_t method = deflated ? 8 : 0;

    std::string zip64_local;
    if (options.zip64) {
      // The extra field has id 1 and 16 bytes of content. It puts the full size before the
      // compressed one, the reverse of the header's 32-bit fields.
      Put16(zip64_local, 0x0001);
      Put16(zip64_local, 16);
      Put64(zip64_local, entry.data_descriptor ? 0 : entry.data.size());
      Put64(zip64_local, entry.data_descriptor ? 0 : payload.size());
    }
    Put32(archive, 0x04034b50);
    Put16(archive, options.zip64 ? 45 : 20);
    Put16(archive, flags);
    Put16(archive, method);
    Put32(archive, 0x00210000);  // 1980-01-01 00:00
    Put32(archive, entry.data_descriptor ? 0 : crc);
    // The ZIP64 marker takes precedence over the descriptor's zero: it sends the reader to the
    // extra field, which then holds the zeros.
    Put32(archive, options.zip64 ? kMax32 : entry.data_descriptor ? 0 : payload.size());
    Put32(archive, options.zip64 ? kMax32 : entry.data_descriptor ? 0 : entry.data.size());
    Put16(archive, entry.name.size());
    Put16(archive, zip64_local.size());
    archive += entry.name;
    archive += zip64_local;
    archive += payload;
    if (entry.data_descriptor) {
      Put32(archive, 0x08074b50);
      Put32(archive, crc);
      // Descriptor sizes are 8 bytes wide in the ZIP64 form and 4 otherwise, so the descriptor
      // takes 24 or 16 bytes.
      if (options.zip64) {
        Put64(archive, payload.size());
        Put64(archive, entry.data.size());
      } else {
        Put32(archive, payload.size());
        Put32(archive, entry.data.size());
      }
    }

    // The central extra field also carries the local header's offset, hence 24 bytes. Its sizes
    // are the real ones even for an entry with a descriptor.
    std::string zip64_central;
    if (options.zip64) {
      Put16(zip64_central, 0x0001);
      Put16(zip64_central, 24);
      Put64(zip64_central, entry.data.size());
      Put64(zip64_central, payload.size());
      Put64(zip64_central, offset);
    }
    Put32(directory, 0x02014b50);
    Put16(directory, 0x033F);  // made on Unix, version 6.3
    Put16(directory, options.zip64 ? 45 : 20);
    Put16(directory, flags);
    Put16(directory, method);
    Put32(directory, 0x00210000);
    Put32(directory, crc);
    Put32(directory, options.zip64 ? kMax32 : payload.size());
    Put32(directory, options.zip64 ? kMax32 : entry.data.size());
    Put16(directory, entry.name.size());
    Put16(directory, zip64_central.size());
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    // The upper half holds the Unix mode, a folder with 755 or a regular file with 644; 0x10 is
    // the DOS folder attribute.
    Put32(directory, folder ? (0040755u << 16) | 0x10 : (0100644u << 16));
    Put32(directory, options.zip64 ? kMax32 : offset);
    directory += entry.name;
    directory += zip64_central;
  }

  const uint64_t directory_offset = archive.size();
  archive += directory;
  if (options.zip64) {
    const uint64_t zip64_end = archive.size();
    Put32(archive, 0x06064b50);
    // Counts the bytes of this record after the size field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    Put64(archive, 44);
    Put16(archive, 45);
    Put16(archive, 45);
    Put32(archive, 0);
    Put32(archive, 0);
    Put64(archive, entries.size());
    Put64(archive, entries.size());
    Put64(archive, directory.size());
    Put64(archive, directory_offset);
    // The locator must stand directly before the ordinary end record, since that is where readers
    // look for the way to the ZIP64 record.
    Put32(archive, 0x07064b50);
    Put32(archive, 0);
    Put64(archive, zip64_end);
    Put32(archive, 1);
  }
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  // Maximum values tell the reader to take the real counts, size and offset from the ZIP64 record.
  Put16(archive, options.zip64 ? 0xFFFF : entries.size());
  Put16(archive, options.zip64 ? 0xFFFF : entries.size());
  Put32(archive, options.zip64 ? kMax32 : directory.size());
  Put32(archive, options.zip64 ? kMax32 : directory_offset);
  Put16(archive, options.comment.size());
  archive += options.comment;
  return archive;
}

}  // namespace launcher::testing
