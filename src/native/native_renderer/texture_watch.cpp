/*
 * Works out one physical range for a texture, swaps the texture's entry in the watch list for it
 * and then asks for write reports. Each early return leaves the texture unwatched and its old list
 * entry in place.
 */
#include "texture_watch.h"

#include <optional>

#include "page_watch.h"
#include "rex/memory/memory.h"

namespace tw::native {

void ArmPageWatch(GuestTexture& texture) {
  texture.watched = false;
  PageWatchList& watches = PageWatches();
  const rex::graphics::TextureInfo& info = texture.info;
  if (!watches.invalidation_handle() || !texture.prepared || info.base_size == 0 ||
      info.base_size > rex::memory::kPhysicalMemorySize) {
    return;
  }
  const auto base_size = static_cast<std::uint32_t>(info.base_size);
  const std::optional<std::uint32_t> start = WatchablePhysicalStart(info.base_address, base_size);
  if (!start) return;
  std::uint32_t length = base_size;
  if (info.mip_size != 0 && info.mip_size <= rex::memory::kPhysicalMemorySize) {
    const auto mip_size = static_cast<std::uint32_t>(info.mip_size);
    // Mips that start inside or right after the base are watched with it.
    const std::optional<std::uint32_t> mip_start =
        WatchablePhysicalStart(info.mip_address, mip_size);
    // A base at 0x1000 of 0x4000 bytes with 0x2000 bytes of mips at 0x5000 gives a length of
    // 0x6000. With a gap between them only the base is watched.
    if (mip_start && *mip_start >= *start && *mip_start - *start <= base_size) {
      length = *mip_start + mip_size - *start;
    }
  }
  watches.Remove(&texture);
  // Cleared before the new watch starts; clearing it afterwards could wipe out a write that was
  // just reported.
  texture.invalidated = false;
  watches.Add({*start, length, &texture, nullptr});
  WatchPhysicalRange(*start, length);
  texture.watched = true;
}

}  // namespace tw::native
