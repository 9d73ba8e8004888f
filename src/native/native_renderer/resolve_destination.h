// The destination side of a resolve: the guest texture that a render target is copied into
// becomes a resolve target, whose host copy (at the resolve multiplier, one mip level) draws
// sample from then on, with a render-target view for the face or slice written.
#pragma once

#include <cstdint>
#include <optional>

#include "guest_records.h"
#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

// The render-target view of a flat 2D destination's host copy, made on first use (the
// resource's own format, mip 0). False without a host copy, for a cube or a texture of two or
// more slices, for a block-compressed host format, and when the view heap is full (reported).
bool EnsureResolveRtv(GuestTexture& texture);

// Makes the texture a resolve target that a blit can write: drops a replacement image, gives
// the host copy a one-mip view on the first resolve, makes the copy again when its multiplier
// or mip count is not the resolve's (counted, and reported when it happens too often), and
// returns the view of the face or slice written (the slice argument when it names one, else 0).
// None, with the destination left as it was, when no copy can be made: a block-compressed or
// missing host format, or no render-target or shader view to be had. Under the recording lock.
std::optional<D3D12_CPU_DESCRIPTOR_HANDLE> PrepareResolveDestination(GuestTexture& texture,
                                                                     std::uint32_t slice);

}  // namespace tw::native
