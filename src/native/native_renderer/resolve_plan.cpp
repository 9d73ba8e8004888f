/*
 * Makes the resolve decisions that come down to arithmetic: what area was asked for, whether it is
 * partial, which multiplier and blit mode to use, and when recreations become excessive.
 * CountRecreation alone changes data, in the record passed to it, so its caller has to hold the
 * lock that guards that record.
 */
#include "resolve_plan.h"

#include <algorithm>

#include "blit.h"
#include "guest_memory.h"

namespace tw::native {
namespace {

// Direct3D 12 allows 2048 texels per side of a 3D texture.
constexpr std::uint32_t k3dSideLimit = 2048;
constexpr std::uint32_t kMinScaledSide = 128;
constexpr std::uint32_t kGuestFormat7e3 = 63;

// The index counts words: 3 reads at address + 12. The address is tested before the offset is
// added, so a null pointer never turns into a read at 12.
std::uint32_t WordAt(std::uint32_t address, std::uint32_t index) {
  return address == 0 ? 0 : ReadGuestWord(address + 4 * index).value_or(0);
}

}  // namespace

ResolveArea ReadResolveArea(std::uint32_t rect_address, std::uint32_t point_address) {
  return {rect_address != 0,       WordAt(rect_address, 0), WordAt(rect_address, 1),
          WordAt(rect_address, 2), WordAt(rect_address, 3), WordAt(point_address, 0),
          WordAt(point_address, 1)};
}

bool IsPartialResolve(const ResolveArea& area, const GuestSurface* source, std::uint32_t level) {
  if (area.x1 != 0 || area.y1 != 0 || area.point_x != 0 || area.point_y != 0 || level != 0) {
    return true;
  }
  // The far corner counts only with a rectangle and a known source. For a 1280x720 source,
  // (0,0)-(1280,360) is partial.
  return area.has_rect && source && (area.x2 != source->width || area.y2 != source->height);
}

std::uint32_t WantedResolveScale(std::uint32_t width, std::uint32_t height, bool volume,
                                 std::uint32_t effective_scale) {
  std::uint32_t scale = width < kMinScaledSide || height < kMinScaledSide ? 1 : effective_scale;
  if (volume) {
    // With a larger side of 600 and a multiplier of 4, 2400 is too big and 3 gives 1800. The
    // 64-bit side keeps the product from wrapping.
    const std::uint64_t side = std::max(width, height);
    while (scale > 1 && scale * side > k3dSideLimit) --scale;
  }
  return scale;
}

std::uint32_t ResolveBlitMode(const GuestSurface& source, bool resolve_7e3, bool alpha_7e3) {
  // Returns before the colour bits are considered. Filtering between depths would invent values
  // that lie on neither surface.
  if (source.depth) return kBlitNearest;
  std::uint32_t mode = 0;
  if ((source.guest_format & 0x3F) == kGuestFormat7e3) {
    if (resolve_7e3) mode |= kBlitTo7e3;
    if (alpha_7e3) mode |= kBlitSaturateAlpha;
  }
  return mode;
}

bool CountRecreation(RecreationRecord& record, std::uint32_t frame) {
  // Signed and wider than the frame number, so the -1 of an unused record matches no frame.
  const std::int64_t now = frame;
  if (record.last_frame != now) record.in_frame = 0;
  record.last_frame = now;
  // The window does not slide: opened at frame 100 it covers 100 to 159, and a recreation at 160
  // starts a new one at count 1.
  if (record.window_start < 0 || now - record.window_start >= kRecreationWindowFrames) {
    record.window_start = now;
    record.in_window = 1;
  } else {
    ++record.in_window;
  }
  ++record.in_frame;
  // Tested after the counting, so the counts stay current once the warning is spent.
  if (record.warned) return false;
  if (record.in_frame < kRecreationsPerFrameLimit &&
      record.in_window < kRecreationsPerWindowLimit) {
    return false;
  }
  record.warned = true;
  return true;
}

}  // namespace tw::native
