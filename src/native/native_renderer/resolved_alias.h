// Textures that view memory a resolve wrote last: the console's texture fetches read guest
// memory, where the resolve left its copy, while the renderer keeps the copy in the resolve
// destination's host texture. The resolve target map remembers, per guest data address, the
// destination that a resolve wrote last, so that another texture record of the same memory can
// sample it.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "guest_records.h"

namespace tw::native {

// Guest data address (physical) -> the resolve destination that last wrote it. Guarded by the
// recording lock; texture records live for the run, so entries never dangle.
using ResolveTargetMap = std::unordered_map<std::uint32_t, GuestTexture*>;
ResolveTargetMap& ResolveTargets();

// The process-wide content sequence of the draw path (draw_execution.cpp): a resolve into a
// texture takes its next value, as a guest write that a draw sees does, so that the newer of
// two records of the same memory is known.
std::uint64_t NextContentSequence();

// Records the destination as the last resolve into its data address (prepared records only).
void RecordResolveTarget(GuestTexture& destination);

// With tw_native_resolve_alias on, for a prepared flat 2D texture: the other resolve
// destination that last wrote its memory, when that one has a host copy with a shader view, is
// flat 2D of the same size and format, and was written after the texture's memory last changed;
// else null.
GuestTexture* ResolvedAlias(GuestTexture& texture);

}  // namespace tw::native
