// What guest memory shares with the MMIO handler and the fault handler.
#pragma once

#include <cstdint>

namespace rex::memory {
class Memory;

// Guest addresses of the three views of physical memory, lowest first.
inline constexpr uint32_t kPhysicalViews[] = {0xA0000000, 0xC0000000, 0xE0000000};

}  // namespace rex::memory

namespace rex::runtime {
class MMIOHandler;

// The newest guest memory's handler becomes the global one; clearing only clears that handler.
void SetGlobalMMIOHandler(MMIOHandler* handler);
void ClearGlobalMMIOHandler(MMIOHandler* handler);

}  // namespace rex::runtime
