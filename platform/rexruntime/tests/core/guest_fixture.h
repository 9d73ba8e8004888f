// A small guest code module built in code: functions, a mapping table and an XEX2 header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rex/ppc/function.h"

namespace rex::test {

inline constexpr uint32_t kCodeBase = 0x821F0000;
inline constexpr uint32_t kCodeSize = 0x1000;
inline constexpr uint32_t kImageBase = 0x82000000;
inline constexpr uint32_t kImageSize = 0x2320000;

inline rex::PPCImageInfo MakeImage(const std::vector<PPCFuncMapping>& mappings) {
  rex::PPCImageInfo image{};
  image.code_base = kCodeBase;
  image.code_size = kCodeSize;
  image.image_base = kImageBase;
  image.image_size = kImageSize;
  image.func_mappings = mappings.data();
  return image;
}

inline void AppendBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// An XEX2 header with the given optional headers, and an execution info block when title_id is
// not 0.
inline std::string MakeXex(const std::vector<std::pair<uint32_t, uint32_t>>& headers,
                           uint32_t title_id = 0, const char* magic = "XEX2") {
  std::string out(magic, 4);
  AppendBE32(out, 0);       // module flags
  AppendBE32(out, 0x3000);  // PE data offset
  AppendBE32(out, 0);       // reserved
  AppendBE32(out, 0x100);   // security info offset
  size_t count = headers.size() + (title_id ? 1 : 0);
  AppendBE32(out, static_cast<uint32_t>(count));
  uint32_t exec_info_offset = static_cast<uint32_t>(24 + count * 8);
  for (const auto& [key, value] : headers) {
    AppendBE32(out, key);
    AppendBE32(out, value);
  }
  if (title_id) {
    AppendBE32(out, 0x00040006);
    AppendBE32(out, exec_info_offset);
    for (uint32_t word : {0u, 0u, 0u, title_id, 0u, 0u}) AppendBE32(out, word);
  }
  return out;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& data) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace rex::test
