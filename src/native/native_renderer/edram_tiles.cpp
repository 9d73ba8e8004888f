/*
 * Works out which EDRAM tiles a surface covers, finds the newest colour surface written over a
 * target's tiles, and picks the blit mode that carries its content over. FindEdramWriter weighs
 * write stamps before it compares tile ranges, and it stores the newest stamp in the target, so a
 * search changes the target. EdramTransferMode then judges the pair it is given without changing
 * either surface.
 */
#include "edram_tiles.h"

#include <algorithm>

#include "blit.h"

namespace tw::native {
namespace {

constexpr std::uint64_t kTileWidth = 80;
constexpr std::uint64_t kTileHeight = 16;

std::uint32_t FormatNumber(std::uint32_t guest_format) { return guest_format & 0x3F; }

// Rounds up, so a partly covered tile counts as a whole one: 1280 pixels across take 16 tiles,
// 1281 take 17.
std::uint64_t DivideUp(std::uint64_t value, std::uint64_t divisor) {
  return (value + divisor - 1) / divisor;
}

}  // namespace

bool IsWideEdramFormat(std::uint32_t guest_format) {
  switch (FormatNumber(guest_format)) {
    case 21:
    case 26:
    case 29:
    case 32:
    case 37:
      return true;
    default:
      return false;
  }
}

// A wide format counts every pixel twice across: 640 × 360 covers 8 × 23 = 184 tiles in a narrow
// format and 16 × 23 = 368 in a wide one.
EdramTiles EdramTilesOf(const GuestSurface& surface) {
  const std::uint64_t pixels_across =
      std::uint64_t{surface.width} * (IsWideEdramFormat(surface.guest_format) ? 2 : 1);
  return {surface.edram_base,
          DivideUp(pixels_across, kTileWidth) * DivideUp(surface.height, kTileHeight)};
}

bool EdramTilesOverlap(const GuestSurface& a, const GuestSurface& b) {
  const EdramTiles first = EdramTilesOf(a);
  const EdramTiles second = EdramTilesOf(b);
  // The ranges are half-open, so neighbours do not overlap: 184 tiles from tile 0 end before a
  // surface that starts at tile 184.
  return first.first < second.first + second.count && second.first < first.first + first.count;
}

GuestSurface* FindEdramWriter(GuestSurface& target, const SurfaceMap& surfaces) {
  std::uint64_t newest = 0;
  for (const auto& [address, surface] : surfaces) {
    newest = std::max(newest, surface->last_write_stamp);
  }
  // The second test also keeps a writer from being returned twice for the same stamp, whatever the
  // caller did with it.
  if (newest == target.last_write_stamp || newest == target.edram_check_stamp) return nullptr;
  target.edram_check_stamp = newest;
  GuestSurface* writer = nullptr;
  for (const auto& [address, surface] : surfaces) {
    GuestSurface* candidate = surface.get();
    // Depth surfaces are never writers here, yet their stamps count towards the newest one, so a
    // depth write does cause a new search.
    if (candidate == &target || candidate->depth) continue;
    if (candidate->last_write_stamp <= target.last_write_stamp) continue;
    if (writer && candidate->last_write_stamp <= writer->last_write_stamp) continue;
    if (EdramTilesOverlap(target, *candidate)) writer = candidate;
  }
  return writer;
}

std::optional<std::uint32_t> EdramTransferMode(const GuestSurface& target,
                                               const GuestSurface& writer, bool resolve_7e3) {
  if (writer.edram_base != target.edram_base || writer.width != target.width ||
      writer.height != target.height || writer.scale != target.scale) {
    return std::nullopt;
  }
  const std::uint32_t target_format = FormatNumber(target.guest_format);
  const std::uint32_t writer_format = FormatNumber(writer.guest_format);
  if (target_format == writer_format) return 0u;
  // This works in one direction only: a 7e3 target over 8:8:8:8 content gets no mode.
  if (target_format == kGuestFormat8888 && writer_format == kGuestFormat7e3) {
    return resolve_7e3 ? std::uint32_t{kBlitTo7e3} : 0u;
  }
  return std::nullopt;
}

}  // namespace tw::native
