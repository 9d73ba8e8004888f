// Writes native shader cache files (little-endian): "TWNS0001", the entry count N, the code size
// S, N entries of 24 bytes (key, code offset, code size, an unused word, flags), then S bytes of
// code. Every field can be set by hand, so tests can write malformed files too.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace tw::shader_tools {

struct ShaderCacheFileEntry {
  std::uint64_t key = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t unused = 0;
  std::uint32_t flags = 0;
};

struct ShaderCacheFile {
  std::array<char, 8> magic{'T', 'W', 'N', 'S', '0', '0', '0', '1'};
  // N and S as written; by default the number of entries and the size of the code.
  std::optional<std::uint32_t> count;
  std::optional<std::uint32_t> code_size;
  std::vector<ShaderCacheFileEntry> entries;
  std::vector<std::uint8_t> code;

  // Appends the code and an entry naming it.
  void Add(std::uint64_t key, std::span<const std::uint8_t> shader_code, std::uint32_t flags = 0);
  std::vector<std::uint8_t> Bytes() const;
};

// The cache key of a guest shader container: XXH3-64 of its bytes, no seed.
std::uint64_t ShaderKey(std::span<const std::uint8_t> container);

// Writes the bytes to the file; false when it cannot be written.
bool WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tw::shader_tools
