// The upload of a guest texture into its host copy, under the recording lock with the frame's
// command list open: a replacement image when texture replacement has one for the texture's
// data, else the guest's own bytes, untiled and byte-swapped into the current frame slot's
// upload ring and copied from there.
#pragma once

#include "guest_records.h"

namespace tw::native {

// Fills the host copy (made when missing) and leaves it in the shader-resource state; true when
// the base level at least was copied and the view is valid. The texture stays dirty when a mip
// level did not fit in the ring. False (the draw samples zeros) when no host copy could be made,
// the ring has no room for the base level, or the texture's memory is not readable.
bool UploadTexture(GuestTexture& texture);

}  // namespace tw::native
