// What guest memory shares with the MMIO handler and the fault handler.
#pragma once

#include <cstdint>

namespace rex::memory {
class Memory;

// Guest addresses of the three views of physical memory, lowest first.
inline constexpr uint32_t kPhysicalViews[] = {0xA0000000, 0xC0000000, 0xE0000000};

// 4 GiB of guest addresses plus the 4 KiB the top heap is shifted by.
inline constexpr uint64_t kReservationSize = 0x100001000ull;

// The reservations that the guest memory helpers check their accesses against
// (guest_access_check.cpp): each memory's from its reservation until it is unmapped. Every build
// keeps them, so that the check is the same in all; only ThreadSanitizer builds make the helpers
// call it.
void AddCheckedReservation(const uint8_t* membase);
void RemoveCheckedReservation(const uint8_t* membase);

}  // namespace rex::memory

namespace rex::runtime {
class MMIOHandler;

// The newest guest memory's handler becomes the global one; clearing only clears that handler.
void SetGlobalMMIOHandler(MMIOHandler* handler);
void ClearGlobalMMIOHandler(MMIOHandler* handler);

}  // namespace rex::runtime
