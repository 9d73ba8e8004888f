// The host copy of a guest texture: a Direct3D 12 texture in the default heap with its shader
// view, made when a draw or a resolve first needs it and given up (through the fence-gated
// release) when it is evicted, replaced or re-created. Called under the recording lock.
#pragma once

#include <cstdint>

#include "guest_records.h"

namespace tw::native {

// Makes sure the record has a host texture and a shader view, in the copy-destination state when
// made here; false (with a health message) when it cannot have one: not prepared, no host
// format, a zero size, no free shader view, or a creation the device refused.
bool EnsureHostTexture(GuestTexture& texture);

// Gives up the record's host copy: the shader view after the frame now being recorded, the
// render-target views at once, the texture through DeferResourceRelease. With unwatch, also the
// record's page-watch entries. The record keeps its key, description and dirty flag.
void ReleaseTextureHost(GuestTexture& texture, bool unwatch);

}  // namespace tw::native
