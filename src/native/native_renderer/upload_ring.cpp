/*
 * Hands out ring space by moving one offset forward; single allocations are never given back.
 */
#include "upload_ring.h"

namespace tw::native {

std::optional<std::uint64_t> UploadRing::Allocate(std::uint64_t size, std::uint64_t alignment) {
  const std::uint64_t start = (offset + alignment - 1) & ~(alignment - 1);
  // Testing start first keeps the subtraction from wrapping, and size is never added before it is
  // known to fit.
  if (start > kUploadRingSize || size > kUploadRingSize - start) return std::nullopt;
  offset = start + size;
  return start;
}

}  // namespace tw::native
