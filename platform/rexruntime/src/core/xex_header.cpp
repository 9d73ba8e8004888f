// XEX2 header fields the runtime needs.
#include "core/xex_header.h"

#include <fmt/format.h>

#include <cstring>

namespace rex {
namespace {

constexpr uint32_t kEntryPointKey = 0x00010100;
constexpr uint32_t kDefaultStackSizeKey = 0x00020200;
constexpr uint32_t kExecutionInfoKey = 0x00040006;
// Offset of the title id inside the execution info (media id, version, base version first).
constexpr uint32_t kTitleIdOffset = 12;
// More optional headers than this means the count is damaged.
constexpr uint32_t kMaxOptionalHeaders = 4096;

bool ReadBE32At(std::istream& in, uint64_t offset, uint32_t* out) {
  // A read that hit the end of the file leaves the stream's failure bits set, and seekg would then
  // do nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
  *out = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
         bytes[3];
  return true;
}

}  // namespace

std::optional<XexHeaderInfo> ReadXexHeader(std::istream& in, std::string* error) {
  char magic[4];
  in.seekg(0);
  if (!in.read(magic, 4) || std::memcmp(magic, "XEX2", 4) != 0) {
    *error = "not an XEX2 file (magic)";
    return std::nullopt;
  }
  uint32_t count;
  // The count follows the magic and four 4-byte fields, 5 * 4 = 20 bytes in.
  if (!ReadBE32At(in, 20, &count)) {
    *error = "header ends before the optional header count";
    return std::nullopt;
  }
  if (count > kMaxOptionalHeaders) {
    *error = fmt::format("optional header count {} is implausible", count);
    return std::nullopt;
  }
  XexHeaderInfo info;
  bool has_entry = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t key, value;
    // The pairs start right after the count and take 8 bytes each, so pair 2 lies at 24 + 16 = 40.
    uint64_t at = 24 + uint64_t(i) * 8;
    if (!ReadBE32At(in, at, &key) || !ReadBE32At(in, at + 4, &value)) {
      *error = fmt::format("optional header {} of {} lies past the end of the file", i + 1, count);
      return std::nullopt;
    }
    // Unknown keys are passed over, and a key that appears twice keeps its last value.
    if (key == kEntryPointKey) {
      info.entry_point = value;
      has_entry = true;
    } else if (key == kDefaultStackSizeKey) {
      info.default_stack_size = value;
    } else if (key == kExecutionInfoKey) {
      // Here the value is a file offset rather than the datum itself, and the sum is 64-bit so it
      // cannot wrap. This read moves the stream, which is harmless because each read seeks first.
      if (!ReadBE32At(in, uint64_t(value) + kTitleIdOffset, &info.title_id)) {
        *error = fmt::format("execution info at {:X} lies past the end of the file", value);
        return std::nullopt;
      }
    }
  }
  // The flag tells a missing entry point from one whose value is 0.
  if (!has_entry) {
    *error = "no entry point header";
    return std::nullopt;
  }
  return info;
}

}  // namespace rex
