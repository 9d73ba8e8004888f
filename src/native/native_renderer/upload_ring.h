// One frame slot's upload buffer: a persistently mapped buffer in an upload heap into which the
// frame's guest data is placed by advancing an offset; the offset goes back to 0 when the slot's
// next frame opens, after the GPU has finished the slot's previous frame.
#pragma once

#include <cstdint>
#include <optional>

#include "com_ptr.h"

namespace tw::native {

// 96 MiB per frame slot: one frame's worth of guest uploads; what does not fit is not uploaded.
inline constexpr std::uint64_t kUploadRingSize = 0x6000000;

struct UploadRing {
  ComPtr<ID3D12Resource> resource;
  // The persistent mapping (mapped once, never unmapped).
  std::uint8_t* mapped = nullptr;
  std::uint64_t offset = 0;

  // Places size bytes at the next multiple of the alignment (a power of two) and returns their
  // offset; nullopt, with the offset unchanged, when they would end past the ring.
  std::optional<std::uint64_t> Allocate(std::uint64_t size, std::uint64_t alignment);
};

}  // namespace tw::native
