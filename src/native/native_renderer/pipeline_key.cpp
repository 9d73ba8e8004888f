/*
 * Gives the pipeline cache its hash and equality over the same raw bytes, and turns guest polygon
 * offsets into the integer bias stored in a key.
 */
#include "pipeline_key.h"

#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tw::native {
namespace {

// Guest format 23: depth stored as a 24-bit float, whose bias unit is 2^-21 in steps of 8.
constexpr std::uint32_t kFloatDepthFormat = 23;

}  // namespace

std::uint64_t HashPipelineKey(const PipelineKey& key) { return XXH3_64bits(&key, sizeof(key)); }

// Bytewise comparison separates a slope bias of 0.0 from -0.0, but lets a NaN match the same NaN,
// so such a key can still be found.
bool operator==(const PipelineKey& a, const PipelineKey& b) {
  return std::memcmp(&a, &b, sizeof(PipelineKey)) == 0;
}

std::int32_t DepthBiasOf(float offset, std::uint32_t depth_guest_format) {
  if (std::isnan(offset)) return 0;
  const double magnitude = std::fabs(static_cast<double>(offset));
  // Rounding the magnitude up keeps small offsets from vanishing: -0.0001 gives -1678, or -1680
  // for float depth (210 * 8).
  const double bias = (depth_guest_format & 0x3F) == kFloatDepthFormat
                          ? std::ceil(magnitude * 2097152.0) * 8.0
                          : std::ceil(magnitude * 16777215.0);
  const double signed_bias = offset < 0 ? -bias : bias;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::lowest();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  // Clamped as a double, since converting an out-of-range value, infinity included, is undefined.
  if (signed_bias <= kLowest) return std::numeric_limits<std::int32_t>::lowest();
  if (signed_bias >= kHighest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(signed_bias);
}

}  // namespace tw::native
