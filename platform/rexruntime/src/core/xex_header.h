// What the runtime reads of an XEX2 file: its header and a few optional headers.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace rex {

struct XexHeaderInfo {
  uint32_t entry_point = 0;
  uint32_t title_id = 0;            // 0 when the file has no execution info
  uint32_t default_stack_size = 0;  // 0 when the file names none
};

// Reads "XEX2", the module flags, the PE data offset, a reserved word, the security info offset,
// the optional header count and that many (key, value) pairs, all big-endian. None, with the
// reason in error, when the magic is wrong, the file is short or there is no entry point.
std::optional<XexHeaderInfo> ReadXexHeader(std::istream& in, std::string* error);

}  // namespace rex
