// The native shader cache file (tw_native_shaders.bin, little-endian): "TWNS0001", the entry
// count N, the code size S, N entries of 24 bytes, then S bytes of shader code. The loaded file
// stays in memory unchanged; entries and code are used in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "guest_records.h"

namespace tw::native {

inline constexpr char kShaderCacheMagic[8] = {'T', 'W', 'N', 'S', '0', '0', '0', '1'};
inline constexpr std::uint64_t kShaderCacheHeaderSize = 16;
inline constexpr std::uint64_t kShaderCacheEntrySize = sizeof(ShaderCacheEntry);

// The size of a complete file with this 16-byte header: 16 + 24 N + S, in 64 bits.
std::uint64_t ShaderCacheCompleteSize(const std::uint8_t* header);
// Whether the first size bytes of a file start with the magic.
bool HasShaderCacheMagic(const std::uint8_t* bytes, std::uint64_t size);

class ShaderCache {
 public:
  // Finds and loads the process's cache file on the first call; later calls return at once, and
  // a caller that arrives during the load waits for it. A failure leaves the cache empty.
  void Load();

  // Loads the cache from a file or from bytes (each entry point logs as Load does once the file
  // is found); false when nothing could be loaded.
  bool LoadFile(const std::filesystem::path& path);
  bool LoadBytes(std::span<const std::uint8_t> bytes);

  // The entry of a shader key; null when the cache does not hold it.
  const ShaderCacheEntry* Find(std::uint64_t key) const;
  // The shader code of an entry of this cache.
  std::span<const std::uint8_t> Code(const ShaderCacheEntry& entry) const;
  std::size_t size() const { return entries_.size(); }

 private:
  void Clear();
  // Indexes a buffer that holds a complete file (its header checked).
  bool Index(std::unique_ptr<std::uint8_t[]> bytes);

  std::once_flag load_once_;
  std::unique_ptr<std::uint8_t[]> file_;
  const std::uint8_t* code_area_ = nullptr;
  std::unordered_map<std::uint64_t, const ShaderCacheEntry*> entries_;
};

// The renderer's cache (file-scope state).
ShaderCache& NativeShaderCache();

}  // namespace tw::native
