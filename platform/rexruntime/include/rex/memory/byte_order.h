// Big-endian copies between host buffers and guest memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rex/ppc/memory.h"

namespace rex::memory {

using rex::ppc::LoadBE16;
using rex::ppc::LoadBE32;
using rex::ppc::LoadBE64;
using rex::ppc::StoreBE16;
using rex::ppc::StoreBE32;
using rex::ppc::StoreBE64;

// From this many bytes on, copies write their destination with streaming stores: it would not
// fit in the caches anyway, and skipping them saves reading every destination line first. Uploads
// into memory the CPU does not read back want this.
inline constexpr size_t kStreamingBytes = 4 * 1024 * 1024;

// Each copies count units, swapping the bytes of each; either side may be unaligned, and dest
// may equal src (the buffers must not overlap otherwise). Copies of kStreamingBytes or more write
// past the caches.

// 16-bit units: bytes 0 1 become 1 0.
void copy_and_swap_16_unaligned(void* dest, const void* src, size_t count);
// 32-bit units: bytes 0 1 2 3 become 3 2 1 0.
void copy_and_swap_32_unaligned(void* dest, const void* src, size_t count);
// 32-bit units whose 16-bit halves trade places: bytes 0 1 2 3 become 2 3 0 1.
void copy_and_swap_16_in_32_unaligned(void* dest, const void* src, size_t count);

}  // namespace rex::memory
