// Big-endian copies between host buffers and guest memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rex/ppc/memory.h"

namespace rex::memory {

using rex::ppc::LoadBE16;
using rex::ppc::LoadBE32;
using rex::ppc::LoadBE64;
using rex::ppc::StoreBE16;
using rex::ppc::StoreBE32;
using rex::ppc::StoreBE64;

namespace detail {

// Copies count units of T, swapping the bytes of each; either side may be unaligned.
template <typename T>
void CopyAndSwapUnaligned(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, s + i * sizeof(T), sizeof(T));
    v = rex::ppc::ByteSwap(v);
    std::memcpy(d + i * sizeof(T), &v, sizeof(T));
  }
}

}  // namespace detail

// Copies count 16-bit units, swapping each; either side may be unaligned.
inline void copy_and_swap_16_unaligned(void* dest, const void* src, size_t count) {
  detail::CopyAndSwapUnaligned<uint16_t>(dest, src, count);
}

// Copies count 32-bit units, swapping each; either side may be unaligned.
inline void copy_and_swap_32_unaligned(void* dest, const void* src, size_t count) {
  detail::CopyAndSwapUnaligned<uint32_t>(dest, src, count);
}

}  // namespace rex::memory
