// Loads and stores that may address the GPU register window go to the runtime's MMIO handler.
#pragma once

#include <cstdint>

#include "rex/ppc/memory.h"
#include "rex/runtime/mmio_handler.h"

namespace rex::ppc {

inline constexpr bool IsRegisterWindow(uint32_t address) {
  return (address & 0xFF000000) == 0x7F000000;
}

// The register's value as the handler gives it (host order), else the big-endian guest word.
inline uint32_t LoadBE32Checked(uint8_t* base, uint32_t address) {
  if (!IsRegisterWindow(address)) return LoadBE32(base, address);
  uint32_t value;
  rex::runtime::MMIOHandler::global_handler()->CheckLoad(address, &value);
  return value;
}

// The register gets the value as it is (host order), else a big-endian guest store.
inline void StoreBE32Checked(uint8_t* base, uint32_t address, uint32_t value) {
  if (!IsRegisterWindow(address)) {
    StoreBE32(base, address, value);
    return;
  }
  rex::runtime::MMIOHandler::global_handler()->CheckStore(address, value);
}

}  // namespace rex::ppc
