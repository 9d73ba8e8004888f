// Where a draw lands on its bound targets: the viewport and the scissor rectangle from the
// captured viewport and the guest's render-state words, in host pixels. Pure arithmetic.
#pragma once

#include <cstdint>

#include "render_capture.h"

namespace tw::native {

// Device-block offsets of the render-state words the target binding reads: the viewport
// control word (its low six bits enable the viewport's offset and scale), then the scissor's
// top-left and bottom-right corners (x in bits 0..14, y in bits 16..30).
inline constexpr std::uint32_t kViewportControlOffset = 0x294C;
inline constexpr std::uint32_t kScissorTopLeftOffset = 0x28C4;
inline constexpr std::uint32_t kScissorBottomRightOffset = 0x28C8;

// The size of the bound targets in guest pixels and the multiplier of their host textures.
struct TargetSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t scale = 1;
};

struct TargetViewport {
  float x, y, width, height, min_depth, max_depth;
};

struct TargetRect {
  std::uint32_t left, top, right, bottom;
};

// The viewport of the captured one on the target: the whole target (depth 0..1) when it is off
// or empty, its depth range in order, its offset dropped when the control word enables none of
// the viewport's terms, its size cut at the target's edge (never below 0), all times the scale.
TargetViewport ComputeTargetViewport(const CapturedViewport& captured, std::uint32_t control,
                                     const TargetSize& target);

// The scissor of the two corner words, cut to the target; the whole target when it is empty
// after the cut. Times the scale.
TargetRect ComputeTargetScissor(std::uint32_t top_left, std::uint32_t bottom_right,
                                const TargetSize& target);

}  // namespace tw::native
