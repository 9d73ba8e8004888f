#include "tarnwell_hooks/hook_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "process_reset.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace tarnwell::hooks {
namespace {

// Skipped accesses are logged for the first few only: a hook pointed at the wrong place runs
// every frame.
constexpr uint32_t kUnmappedMessages = 20;

std::atomic<int64_t (*)()> test_clock{nullptr};
std::atomic<uint32_t> unmapped_messages{0};
const tarnwell::ProcessStateReset reset_unmapped_messages([] { unmapped_messages.store(0); });

int64_t SystemSteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True when one heap holds [address, address + size) and has it committed.
bool IsMapped(const rex::memory::Memory& memory, uint32_t address, uint32_t size) {
  const uint64_t end = uint64_t(address) + size;
  if (size == 0 || end > 0x100000000ull) return false;
  rex::memory::BaseHeap* heap = memory.LookupHeap(address);
  if (heap == nullptr || !heap->Contains(static_cast<uint32_t>(end - 1))) return false;
  return heap->is_physical() || heap->IsAllocated(address, size);
}

}  // namespace

int64_t SteadyNowNs() {
  int64_t (*clock)() = test_clock.load(std::memory_order_relaxed);
  return clock != nullptr ? clock() : SystemSteadyNs();
}

void SetClockForTesting(int64_t (*clock)()) { test_clock.store(clock); }

bool CoreLogs(spdlog::level::level_enum level) {
  spdlog::logger* logger = rex::GetLoggerRaw(CoreLogCategory());
  return logger != nullptr && logger->should_log(level);
}

std::optional<GuestMemory> GuestMemory::Get() {
  rex::system::KernelState* kernel = rex::system::kernel_state();
  rex::memory::Memory* memory = kernel != nullptr ? kernel->memory() : nullptr;
  if (memory == nullptr || memory->virtual_membase() == nullptr) return std::nullopt;
  return GuestMemory(memory);
}

uint8_t* GuestMemory::Checked(uint32_t address, uint32_t size,
                              const std::source_location& where) const {
  if (IsMapped(*memory_, address, size)) return memory_->TranslateVirtual(address);
  const uint32_t count = unmapped_messages.fetch_add(1);
  if (count < kUnmappedMessages) {
    LogAt(spdlog::source_loc{where.file_name(), static_cast<int>(where.line()),
                             where.function_name()},
          spdlog::level::warn,
          "Hooks: guest address {:08X} ({} bytes) is not mapped; the access is skipped{}", address,
          size, count + 1 == kUnmappedMessages ? " (further messages suppressed)" : "");
  }
  return nullptr;
}

namespace {

template <typename T>
T LoadBig(const uint8_t* host) {
  T value;
  std::memcpy(&value, host, sizeof(value));
  if constexpr (sizeof(T) == 4) value = __builtin_bswap32(value);
  if constexpr (sizeof(T) == 8) value = __builtin_bswap64(value);
  return value;
}

template <typename T>
void StoreBig(uint8_t* host, T value) {
  if constexpr (sizeof(T) == 4) value = __builtin_bswap32(value);
  if constexpr (sizeof(T) == 8) value = __builtin_bswap64(value);
  std::memcpy(host, &value, sizeof(value));
}

}  // namespace

std::optional<uint32_t> GuestMemory::Load32(uint32_t address, std::source_location where) const {
  const uint8_t* host = Checked(address, 4, where);
  if (host == nullptr) return std::nullopt;
  return LoadBig<uint32_t>(host);
}

std::optional<uint64_t> GuestMemory::Load64(uint32_t address, std::source_location where) const {
  const uint8_t* host = Checked(address, 8, where);
  if (host == nullptr) return std::nullopt;
  return LoadBig<uint64_t>(host);
}

std::optional<float> GuestMemory::LoadFloat(uint32_t address, std::source_location where) const {
  const std::optional<uint32_t> bits = Load32(address, where);
  if (!bits) return std::nullopt;
  float value;
  std::memcpy(&value, &*bits, sizeof(value));
  return value;
}

bool GuestMemory::Store32(uint32_t address, uint32_t value, std::source_location where) const {
  uint8_t* host = Checked(address, 4, where);
  if (host == nullptr) return false;
  StoreBig(host, value);
  return true;
}

bool GuestMemory::Store64(uint32_t address, uint64_t value, std::source_location where) const {
  uint8_t* host = Checked(address, 8, where);
  if (host == nullptr) return false;
  StoreBig(host, value);
  return true;
}

bool GuestMemory::StoreFloat(uint32_t address, float value, std::source_location where) const {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return Store32(address, bits, where);
}

uint32_t GuestMemory::MappedLength(uint32_t address, uint32_t limit) const {
  uint32_t length = 0;
  while (length < limit) {
    const uint64_t at = uint64_t(address) + length;
    if (at >= 0x100000000ull) break;
    // Whole pages at a time: a heap maps and commits pages.
    const uint32_t page_end = static_cast<uint32_t>((at | (rex::memory::kPageSize - 1)) + 1 - at);
    const uint32_t chunk = std::min(limit - length, page_end);
    if (!IsMapped(*memory_, static_cast<uint32_t>(at), chunk)) break;
    length += chunk;
  }
  return length;
}

const uint8_t* GuestMemory::HostByte(uint32_t address) const {
  return memory_->TranslateVirtual(address);
}

}  // namespace tarnwell::hooks
