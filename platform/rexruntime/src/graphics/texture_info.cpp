/*
 * Turns a guest texture fetch constant into a checked TextureInfo, then answers where each mip
 * level lies and how large it is. The layout is not stored: every guest query recomputes it from
 * the fields that Prepare filled in, so changing one of them later moves the levels.
 */
#include "rex/graphics/texture_info.h"

#include <algorithm>
#include <bit>

namespace rex::graphics {
namespace {

using xenos::DataDimension;

// The guest address space ends here; storage must end at or before it.
constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;
constexpr uint32_t kPageShift = 12;

// The result may stop below max_level, since the layout clamps it to the mip chain; check
// layout.max_level before indexing levels. When no level is packed, packed_level is one past the
// last level, so it is 0 only if the base itself is packed.
texture_util::TextureGuestLayout LayoutUpTo(const TextureInfo& info, uint32_t max_level) {
  return texture_util::GetGuestTextureLayout(info.dimension, info.pitch, info.width(),
                                             info.height(), info.depth(), info.is_tiled,
                                             info.format, info.has_packed_mips, true, max_level);
}

uint32_t DivideUp(uint32_t value, uint32_t divisor) {
  return value / divisor + (value % divisor != 0);
}

}  // namespace

// Works on a local copy, so a false return leaves out_info in its cleared state.
bool TextureInfo::Prepare(const xenos::xe_gpu_texture_fetch_t& fetch, TextureInfo* out_info) {
  *out_info = {};
  if (fetch.type() != xenos::kFetchConstantTypeTexture) return false;
  const FormatInfo* format = FormatInfo::Get(fetch.format());
  if (!format || format->bytes_per_block() == 0) return false;

  TextureInfo info = {};
  info.format = format->format;
  info.endianness = fetch.endianness();
  info.dimension = fetch.dimension();
  uint32_t base_page = 0;
  uint32_t mip_page = 0;
  texture_util::GetSubresourcesFromFetchConstant(fetch, &info.width_minus_1, &info.height_minus_1,
                                                 &info.depth_minus_1, &base_page, &mip_page,
                                                 &info.mip_max_level);
  info.pitch = fetch.pitch();
  info.is_stacked = info.dimension == DataDimension::k2DOrStacked && fetch.stacked();
  info.is_tiled = fetch.tiled();
  info.has_packed_mips = fetch.packed_mips();
  info.base_address = base_page << kPageShift;
  info.mip_address = mip_page << kPageShift;

  const texture_util::TextureGuestLayout layout = LayoutUpTo(info, info.mip_max_level);
  const TextureExtent& base = layout.levels[0].extent;
  // Pitch counts 32 texels per unit: a linear texture 100 texels wide with pitch 3 has rows of 96
  // and is rejected. A zero pitch fails here when linear, but when tiled the layout falls back to
  // the width.
  if (base.row_pitch < base.visible_width) return false;
  info.base_size = layout.base_storage_bytes;
  info.mip_size = layout.mip_storage_bytes;
  if (info.base_address + info.base_size > kAddressSpaceEnd ||
      info.mip_address + info.mip_size > kAddressSpaceEnd) {
    return false;
  }
  *out_info = info;
  return true;
}

// Sizes halve rounding down, so 100 texels give 7 levels, while the guest chain rounds up to 128
// and has 8. Stacked slices do not count.
uint32_t TextureInfo::GetMaxMipLevels() const {
  const uint32_t longest =
      std::max({width(), height(), dimension == DataDimension::k3D ? depth() : 1u});
  return static_cast<uint32_t>(std::bit_width(longest));
}

// Extents are in blocks. For width 100 and 4-texel blocks, mip 1 is 16 blocks wide for the guest
// (128 / 2 / 4) but 13 otherwise (50 / 4, rounded up), with no tile padding.
TextureExtent TextureInfo::GetMipExtent(uint32_t mip, bool is_guest) const {
  if (is_guest) {
    const texture_util::TextureGuestLayout layout = LayoutUpTo(*this, mip);
    return mip <= layout.max_level ? layout.levels[mip].extent : TextureExtent{};
  }
  const FormatInfo* format = format_info();
  if (!format) return {};
  TextureExtent extent;
  // Shifting a 32-bit value by 32 or more is undefined, hence the cap at 31.
  extent.visible_width = DivideUp(std::max(width() >> std::min(mip, 31u), 1u), format->block_width);
  extent.visible_height =
      DivideUp(std::max(height() >> std::min(mip, 31u), 1u), format->block_height);
  extent.depth =
      dimension == DataDimension::k3D ? std::max(depth() >> std::min(mip, 31u), 1u) : depth();
  extent.row_pitch = extent.visible_width;
  extent.rows_per_slice = extent.visible_height;
  return extent;
}

uint32_t TextureInfo::GetMipLocation(uint32_t mip, uint32_t* offset_x, uint32_t* offset_y,
                                     bool is_guest) const {
  if (offset_x) *offset_x = 0;
  if (offset_y) *offset_y = 0;
  if (mip > mip_max_level) return 0;
  // Stopping at mip is enough, as a level's offset depends only on the levels before it.
  const texture_util::TextureGuestLayout layout = LayoutUpTo(*this, mip);
  // Tail levels sit side by side along the tile's top edge, so only x varies, in blocks.
  if (is_guest && offset_x) *offset_x = layout.levels[mip].packed_offset_x;
  // The base, and every level that shares the base's packed tail, lie at the base address.
  if (mip == 0 || layout.packed_level == 0) {
    return base_address + static_cast<uint32_t>(layout.levels[mip].offset_bytes);
  }
  // Offsets restart at zero after the base, so they count from mip_address.
  return mip_address + static_cast<uint32_t>(layout.levels[mip].offset_bytes);
}

}  // namespace rex::graphics
