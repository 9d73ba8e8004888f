// What the port's hooks share: the steady clock, their "core" log lines, and guest memory
// reached through the running kernel state, never outside what a heap maps.
#pragma once

#include <spdlog/logger.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "rex/logging.h"
#include "tarnwell_pch.h"

namespace rex::memory {
class Memory;
}

namespace tarnwell::hooks {

// Nanoseconds of the steady clock, or of the clock a test put in its place.
int64_t SteadyNowNs();
// Puts a scripted clock in place of the steady clock; null restores it.
void SetClockForTesting(int64_t (*clock)());

template <typename... Args>
void LogAt(spdlog::source_loc where, spdlog::level::level_enum level,
           fmt::format_string<Args...> format, Args&&... args) {
  spdlog::logger* logger = rex::GetLoggerRaw(CoreLogCategory());
  if (logger == nullptr || !logger->should_log(level)) return;
  logger->log(where, level, format, std::forward<Args>(args)...);
}

// True when the "core" logger exists and lets the level through.
bool CoreLogs(spdlog::level::level_enum level);

}  // namespace tarnwell::hooks

// A "core" line whose source function is the hook (or override) that writes it; formatted only
// when the logger lets the level through.
#define TW_HOOK_LOG(level, ...) \
  ::tarnwell::hooks::LogAt(::spdlog::source_loc{__FILE__, __LINE__, __func__}, level, __VA_ARGS__)
#define TW_HOOK_INFO(...) TW_HOOK_LOG(::spdlog::level::info, __VA_ARGS__)
#define TW_HOOK_WARN(...) TW_HOOK_LOG(::spdlog::level::warn, __VA_ARGS__)

// The storage accessor the runtime's own flags have, for a bool, integer or double setting.
#define TW_FLAG_STORAGE_ACCESSOR(name) \
  auto& FLAGS_##name##_storage_() { return FLAGS_##name; }

namespace tarnwell::hooks {

// The guest memory of the running kernel state, as the hooks reach it (a guest address plus the
// offset of the heap that holds it). Every access checks that one heap maps all its bytes; one
// that no heap maps is skipped, and the first few such skips of the process are logged.
class GuestMemory {
 public:
  // None before the runtime has a kernel state with guest memory.
  static std::optional<GuestMemory> Get();

  // Big-endian loads; none where the bytes are not mapped.
  std::optional<uint32_t> Load32(
      uint32_t address, std::source_location where = std::source_location::current()) const;
  std::optional<uint64_t> Load64(
      uint32_t address, std::source_location where = std::source_location::current()) const;
  std::optional<float> LoadFloat(
      uint32_t address, std::source_location where = std::source_location::current()) const;
  // Big-endian stores; false (nothing written) where the bytes are not mapped.
  bool Store32(uint32_t address, uint32_t value,
               std::source_location where = std::source_location::current()) const;
  bool Store64(uint32_t address, uint64_t value,
               std::source_location where = std::source_location::current()) const;
  bool StoreFloat(uint32_t address, float value,
                  std::source_location where = std::source_location::current()) const;

  // How many of the `limit` bytes from address on are mapped, without a message.
  uint32_t MappedLength(uint32_t address, uint32_t limit) const;
  // The host byte of a mapped guest address (see MappedLength).
  const uint8_t* HostByte(uint32_t address) const;

 private:
  explicit GuestMemory(rex::memory::Memory* memory) : memory_(memory) {}
  // The host bytes of [address, address + size) when mapped; else null, with a capped message.
  uint8_t* Checked(uint32_t address, uint32_t size, const std::source_location& where) const;

  rex::memory::Memory* memory_;
};

}  // namespace tarnwell::hooks
