// EDRAM tile sharing between the game's render targets: the console keeps every target in EDRAM
// tiles of 80 × 16 pixels from the target's base tile, and a target bound over tiles that
// another target wrote since starts with that content. The renderer keeps one host texture per
// surface, so it finds the last writer of a target's tiles and decides whether that content can
// be carried over. Plain arithmetic on the surface records.
#pragma once

#include <cstdint>
#include <optional>

#include "guest_records.h"
#include "registry_state.h"

namespace tw::native {

// The guest formats whose pixels take 64 bits in EDRAM.
bool IsWideEdramFormat(std::uint32_t guest_format);

// The first tile and the number of tiles the surface covers.
struct EdramTiles {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};
EdramTiles EdramTilesOf(const GuestSurface& surface);
bool EdramTilesOverlap(const GuestSurface& a, const GuestSurface& b);

// The guest's colour format numbers the transfer tells apart.
inline constexpr std::uint32_t kGuestFormat8888 = 6;
inline constexpr std::uint32_t kGuestFormat7e3 = 63;

// The surface that last wrote the target's tiles, when one wrote them since the target was
// last written or checked: the most recently written other colour surface over those tiles.
// Called with the registry mutex held, for a colour target with a host texture. "Since the last
// check" is judged by the newest write stamp among the registered surfaces, which is kept as the
// target's check stamp: until some surface is written again, the target is not searched again.
GuestSurface* FindEdramWriter(GuestSurface& target, const SurfaceMap& surfaces);

// The blit mode that carries the writer's content (held in its host texture) into the target
// exactly: the same base, size and scale, with the same format (a copy, mode 0) or 7e3 under
// 8:8:8:8 (mode 1 with tw_native_7e3_resolve on, else 0); none when the content cannot be carried
// over.
std::optional<std::uint32_t> EdramTransferMode(const GuestSurface& target,
                                               const GuestSurface& writer, bool resolve_7e3);

}  // namespace tw::native
