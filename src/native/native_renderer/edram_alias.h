// EDRAM aliasing between host render targets: before a colour target is drawn to or resolved
// from, it takes over what another target wrote into the same EDRAM tiles since, when that
// content can be carried over exactly.
#pragma once

#include "guest_records.h"

namespace tw::native {

// For a colour target with a host texture, with tw_native_edram_alias on: finds the last writer
// of the target's tiles (checking again only after some surface was written) and blits its
// content into the target when both have the same base, size, scale and format (or 7e3 under
// 8:8:8:8); otherwise the target keeps its own content. Under the recording lock, frame open.
void SyncEdramAlias(GuestSurface& target);

}  // namespace tw::native
