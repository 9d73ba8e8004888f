/*
 * Collects shader code in memory and turns it into the bytes of a cache file. Add grows the entry
 * table and one shared code block together, and Bytes serialises both without changing them.
 * Nothing reaches the disk until a caller hands bytes to WriteFileBytes.
 */
#include "shader_cache_writer.h"

#include <xxhash.h>

#include <fstream>

namespace tw::shader_tools {
namespace {

void PutLittle32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Low byte first on any host: 0x11223344 becomes 44 33 22 11.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutLittle64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  PutLittle32(out, static_cast<std::uint32_t>(value));
  PutLittle32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

void ShaderCacheFile::Add(std::uint64_t key, std::span<const std::uint8_t> shader_code,
                          std::uint32_t flags) {
  // The offset is the code size before the insertion below, so this must come first: after a
  // 5-byte shader, the next entry gets offset 5.
  entries.push_back({key, static_cast<std::uint32_t>(code.size()),
                     static_cast<std::uint32_t>(shader_code.size()), 0, flags});
  code.insert(code.end(), shader_code.begin(), shader_code.end());
}

std::vector<std::uint8_t> ShaderCacheFile::Bytes() const {
  std::vector<std::uint8_t> out(magic.begin(), magic.end());
  // 16 is the magic plus two 4-byte counts; 24 is one entry.
  out.reserve(16 + 24 * entries.size() + code.size());
  // An override changes only the stored number; the loop still writes the real entries.
  PutLittle32(out, count.value_or(static_cast<std::uint32_t>(entries.size())));
  PutLittle32(out, code_size.value_or(static_cast<std::uint32_t>(code.size())));
  for (const ShaderCacheFileEntry& entry : entries) {
    PutLittle64(out, entry.key);
    PutLittle32(out, entry.offset);
    PutLittle32(out, entry.size);
    PutLittle32(out, entry.unused);
    PutLittle32(out, entry.flags);
  }
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

std::uint64_t ShaderKey(std::span<const std::uint8_t> container) {
  return XXH3_64bits(container.data(), container.size());
}

bool WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test brings out errors on bytes still buffered; a failed open also gives
  // false.
  return static_cast<bool>(out.flush());
}

}  // namespace tw::shader_tools
