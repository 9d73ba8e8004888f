// The page watch of a guest texture: the physical pages of its base level (and the mips that
// follow it) are watched for CPU writes once it has been uploaded, so that a write marks it for
// upload again.
#pragma once

#include "guest_records.h"

namespace tw::native {

// Replaces the texture's page-watch entry with one over its current memory and asks the runtime
// to report writes there; the texture's invalidated flag is cleared first. Nothing is watched
// (and watched stays clear) without the renderer's invalidation callback, for a texture that is
// not prepared or has no base storage, and for memory outside the physical views.
void ArmPageWatch(GuestTexture& texture);

}  // namespace tw::native
