// The replacement step of a texture upload: when texture replacement has an image for the
// texture's guest data, the host copy becomes an RGBA8 texture of the image's size holding it
// and its mip chain.
#pragma once

#include "guest_records.h"

namespace tw::native {

// True when the host copy now holds the replacement image for the texture's current data (made
// now, or kept from an upload with the same key); false when the texture has no replacement or
// it could not be uploaded, and the guest's bytes are to be uploaded instead. Called by
// UploadTexture under the recording lock with the frame's command list open.
bool UploadReplacement(GuestTexture& texture);

}  // namespace tw::native
