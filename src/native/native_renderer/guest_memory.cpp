/*
 * Turns guest addresses into host pointers after range checks and reads big-endian words through
 * them. UploadSourceRange handles low addresses as physical and hands the rest to GuestRange,
 * which ReadGuestWord also asks before it loads. The pointers carry no length, so a caller must
 * stay within the size it passed.
 */
#include "guest_memory.h"

#include <cstring>

#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace tw::native {

const std::uint8_t* GuestRange(std::uint32_t address, std::uint32_t size) {
  rex::system::KernelState* kernel = rex::system::kernel_state();
  rex::memory::Memory* memory = kernel ? kernel->memory() : nullptr;
  if (!memory || size == 0) return nullptr;
  rex::memory::BaseHeap* heap = memory->LookupHeap(address);
  if (!heap) return nullptr;
  // Summed in 64 bits, because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the test
  // below.
  const std::uint64_t end = std::uint64_t{address} + size;
  if (end > std::uint64_t{heap->heap_base()} + heap->heap_size()) return nullptr;
  if (!heap->is_physical() && !heap->IsAllocated(address, size)) return nullptr;
  return memory->TranslateVirtual(address);
}

const std::uint8_t* UploadSourceRange(std::uint32_t address, std::uint64_t size) {
  if (address >= rex::memory::kPhysicalMemorySize) {
    return size <= UINT32_MAX ? GuestRange(address, static_cast<std::uint32_t>(size)) : nullptr;
  }
  rex::system::KernelState* kernel = rex::system::kernel_state();
  rex::memory::Memory* memory = kernel ? kernel->memory() : nullptr;
  // The address is below the limit here, so the subtraction cannot wrap.
  if (!memory || size == 0 || size > rex::memory::kPhysicalMemorySize - address) return nullptr;
  return memory->TranslatePhysical(address);
}

std::optional<std::uint32_t> ReadGuestWord(std::uint32_t address) {
  const std::uint8_t* host = GuestRange(address, 4);
  if (!host) return std::nullopt;
  return LoadGuestWord(host);
}

std::uint32_t LoadGuestWord(const std::uint8_t* host) {
  std::uint32_t value;
  std::memcpy(&value, host, sizeof(value));
  return __builtin_bswap32(value);
}

}  // namespace tw::native
