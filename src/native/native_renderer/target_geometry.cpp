/*
 * Turns captured viewport values and packed scissor words into host-pixel rectangles for a draw's
 * target. Both calculations stay in guest pixels, fall back to the whole target on empty input,
 * cut at its right and bottom edges, and multiply by the scale last. They share no state.
 */
#include "target_geometry.h"

#include <algorithm>
#include <utility>

namespace tw::native {
namespace {

constexpr std::uint32_t kViewportTermBits = 0x3F;

// The word 0x02D00500 unpacks to x 1280 and y 720.
std::uint32_t CornerX(std::uint32_t word) { return word & 0x7FFF; }
std::uint32_t CornerY(std::uint32_t word) { return (word >> 16) & 0x7FFF; }

}  // namespace

TargetViewport ComputeTargetViewport(const CapturedViewport& captured, std::uint32_t control,
                                     const TargetSize& target) {
  const auto width = static_cast<float>(target.width);
  const auto height = static_cast<float>(target.height);
  TargetViewport viewport{captured.x,      captured.y,     captured.width,
                          captured.height, captured.min_z, captured.max_z};
  // The negated comparisons also catch a NaN size, which a plain <= 0 test would let through.
  if (!captured.valid || !(captured.width > 0.0f) || !(captured.height > 0.0f)) {
    viewport = {0.0f, 0.0f, width, height, 0.0f, 1.0f};
  } else if (viewport.min_depth > viewport.max_depth) {
    std::swap(viewport.min_depth, viewport.max_depth);
  }
  // Replaces only the rectangle; the depth range settled above is kept.
  if ((control & kViewportTermBits) == 0) {
    viewport.x = 0.0f;
    viewport.y = 0.0f;
    viewport.width = width;
    viewport.height = height;
  }
  const auto scale = static_cast<float>(target.scale);
  // A viewport that starts past the target's edge draws nothing.
  const float visible_width = std::max(0.0f, std::min(width - viewport.x, viewport.width));
  // On a target 720 high, y 700 with height 100 leaves 20; y 800 gives -80, raised to 0.
  const float visible_height = std::max(0.0f, std::min(height - viewport.y, viewport.height));
  return {viewport.x * scale,     viewport.y * scale, visible_width * scale,
          visible_height * scale, viewport.min_depth, viewport.max_depth};
}

TargetRect ComputeTargetScissor(std::uint32_t top_left, std::uint32_t bottom_right,
                                const TargetSize& target) {
  const std::uint32_t right = std::min(target.width, CornerX(bottom_right));
  const std::uint32_t bottom = std::min(target.height, CornerY(bottom_right));
  TargetRect rect{0, 0, target.width, target.height};
  // A left of 1300 on a 1280-wide target fails here, since right is at most 1280.
  if (CornerX(top_left) < right && CornerY(top_left) < bottom) {
    rect = {std::min(target.width, CornerX(top_left)), std::min(target.height, CornerY(top_left)),
            right, bottom};
  }
  return {rect.left * target.scale, rect.top * target.scale, rect.right * target.scale,
          rect.bottom * target.scale};
}

}  // namespace tw::native
