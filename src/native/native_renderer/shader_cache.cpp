#include "shader_cache.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "../message_budget.h"
#include "../native_graphics_system.h"
#include "rex/core_log.h"
#include "rex/filesystem.h"
#include "rex/path_text.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;

MessageBudget bad_entry_logs_left{16};

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// The valid cache file of the first folder that has one; else the first candidate that is there
// but not valid, whose load then says what is wrong with it.
std::optional<fs::path> FindCacheFile() {
  const std::vector<fs::path> folders = ShaderCacheFolders();
  for (const fs::path& folder : folders) {
    if (std::optional<fs::path> found = FindNativeShaderCache(folder)) return found;
  }
  for (const fs::path& folder : folders) {
    const std::vector<DefectiveShaderCache> defective = DefectiveShaderCaches(folder);
    if (!defective.empty()) return defective.front().path;
  }
  return std::nullopt;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::uint64_t ShaderCacheCompleteSize(const std::uint8_t* header) {
  return kShaderCacheHeaderSize + kShaderCacheEntrySize * LittleEndian32(header + 8) +
         LittleEndian32(header + 12);
}

bool HasShaderCacheMagic(const std::uint8_t* bytes, std::uint64_t size) {
  return size >= kShaderCacheHeaderSize &&
         std::memcmp(bytes, kShaderCacheMagic, sizeof(kShaderCacheMagic)) == 0;
}

void ShaderCache::Load() {
  std::call_once(load_once_, [this] {
    const std::optional<fs::path> path = FindCacheFile();
    if (!path) {
      const fs::path executable_folder = rex::filesystem::GetExecutableFolder();
      rex::corelog::Error(
          "Native renderer: shader cache {} not found (nor {}) - every draw will be skipped",
          rex::PathToUtf8(ShaderCachePathNative(executable_folder)),
          rex::PathToUtf8(ShaderCachePathShareable(executable_folder)));
      return;
    }
    LoadFile(*path);
  });
}

bool ShaderCache::LoadFile(const fs::path& path) {
  Clear();
  const std::string path_text = rex::PathToUtf8(path);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    rex::corelog::Error(
        "Native renderer: shader cache {} cannot be opened - every draw will be skipped",
        path_text);
    return false;
  }
  rex::corelog::Info("Native renderer: shader cache {}", path_text);
  std::uint8_t header[kShaderCacheHeaderSize];
  const std::size_t header_read = std::fread(header, 1, sizeof(header), file.get());
  if (!HasShaderCacheMagic(header, header_read)) {
    rex::corelog::Error("Native renderer: shader cache {} has a bad header", path_text);
    return false;
  }
  // Bytes after the entries and the code are ignored, so only those are read.
  const std::uint64_t size = ShaderCacheCompleteSize(header);
  std::error_code ec;
  const std::uintmax_t file_size = fs::file_size(path, ec);
  if (ec || file_size < size) {
    rex::corelog::Error("Native renderer: shader cache truncated");
    return false;
  }
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
  if (!bytes) {
    rex::corelog::Error(
        "Native renderer: shader cache {} needs {} bytes of memory - every draw will be skipped",
        path_text, size);
    return false;
  }
  std::memcpy(bytes.get(), header, sizeof(header));
  const std::uint64_t rest = size - sizeof(header);
  if (std::fread(bytes.get() + sizeof(header), 1, rest, file.get()) != rest) {
    rex::corelog::Error("Native renderer: shader cache truncated");
    return false;
  }
  return Index(std::move(bytes));
}

bool ShaderCache::LoadBytes(std::span<const std::uint8_t> bytes) {
  Clear();
  std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[bytes.size()]);
  if (!copy) return false;
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  if (!HasShaderCacheMagic(copy.get(), bytes.size())) {
    rex::corelog::Error("Native renderer: shader cache {} has a bad header", "(memory)");
    return false;
  }
  if (bytes.size() < ShaderCacheCompleteSize(copy.get())) {
    rex::corelog::Error("Native renderer: shader cache truncated");
    return false;
  }
  return Index(std::move(copy));
}

bool ShaderCache::Index(std::unique_ptr<std::uint8_t[]> bytes) {
  const std::uint32_t count = LittleEndian32(bytes.get() + 8);
  const std::uint32_t code_size = LittleEndian32(bytes.get() + 12);
  const std::uint8_t* entries = bytes.get() + kShaderCacheHeaderSize;
  entries_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto* entry = std::launder(
        reinterpret_cast<const ShaderCacheEntry*>(entries + kShaderCacheEntrySize * i));
    if (std::uint64_t{entry->offset} + entry->size > code_size) {
      if (TakeBudget(bad_entry_logs_left)) {
        rex::corelog::Warning(
            "Native renderer: shader cache entry {} (key {:016X}) names code at {}+{} outside the "
            "{} bytes of code - skipped",
            i, entry->key, entry->offset, entry->size, code_size);
      }
      continue;
    }
    entries_.emplace(entry->key, entry);
  }
  code_area_ = entries + kShaderCacheEntrySize * count;
  file_ = std::move(bytes);
  rex::corelog::Info("Native renderer: shader cache loaded, {} shaders, {} bytes of DXIL", count,
                     code_size);
  return true;
}

void ShaderCache::Clear() {
  entries_.clear();
  code_area_ = nullptr;
  file_.reset();
}

const ShaderCacheEntry* ShaderCache::Find(std::uint64_t key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : found->second;
}

std::span<const std::uint8_t> ShaderCache::Code(const ShaderCacheEntry& entry) const {
  return {code_area_ + entry.offset, entry.size};
}

}  // namespace tw::native
