#include "rex/graphics/texture_util.h"

#include <algorithm>
#include <bit>

#include "rex/graphics/format_info.h"

namespace rex::graphics::texture_util {
namespace {

using xenos::DataDimension;

// Levels are placed at 4 KiB page boundaries, like the base and mip addresses themselves.
constexpr uint64_t kLevelAlignment = 4096;
// Rows of linear textures start at 256-byte boundaries.
constexpr uint64_t kLinearRowAlignment = 256;
// A 3D tile is 16 rows down and 4 slices deep.
constexpr uint32_t kTile3DRows = 16;
constexpr uint32_t kTile3DSlices = 4;

constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

constexpr uint32_t DivideUp(uint32_t value, uint32_t divisor) {
  return value / divisor + (value % divisor != 0);
}

uint64_t RoundUpToPowerOfTwo(uint32_t texels) {
  return std::bit_ceil(uint64_t{std::max(texels, 1u)});
}

// Texels of a mip level along one side, sized from the side rounded up to a power of two.
uint32_t RoundedLevelTexels(uint32_t base_texels, uint32_t level) {
  return static_cast<uint32_t>(std::max<uint64_t>(1, RoundUpToPowerOfTwo(base_texels) >> level));
}

// Texels of a level along one side: the base keeps its own size.
uint32_t LevelTexels(uint32_t base_texels, uint32_t level) {
  return level == 0 ? base_texels : RoundedLevelTexels(base_texels, level);
}

// Levels of the guest's chain: down to one texel along every side of the rounded-up size.
uint32_t ChainLevels(uint32_t width, uint32_t height, uint32_t depth) {
  return static_cast<uint32_t>(
      std::bit_width(RoundUpToPowerOfTwo(std::max({width, height, depth}))));
}

// The first level small enough for the packed mip tail, or level_count when none is.
uint32_t FirstPackedLevel(uint32_t width, uint32_t height, uint32_t level_count) {
  for (uint32_t level = 0; level < level_count; ++level) {
    if (RoundedLevelTexels(width, level) <= kPackedMipMaxTexels &&
        RoundedLevelTexels(height, level) <= kPackedMipMaxTexels) {
      return level;
    }
  }
  return level_count;
}

uint64_t LinearPitchBlocks(uint64_t blocks, uint32_t bytes_per_block) {
  return AlignUp(blocks * bytes_per_block, kLinearRowAlignment) / bytes_per_block;
}

// The size fields of word 2, by dimension.
struct FetchSize {
  uint32_t width_minus_1;
  uint32_t height_minus_1;
  uint32_t depth_minus_1;
};

FetchSize DecodeFetchSize(const xenos::xe_gpu_texture_fetch_t& fetch) {
  const uint32_t size = fetch.dword_2;
  switch (fetch.dimension()) {
    case DataDimension::k1D:
      return {size & 0xFFFFFF, 0, 0};
    case DataDimension::k2DOrStacked:
      return {size & 0x1FFF, (size >> 13) & 0x1FFF, fetch.stacked() ? (size >> 26) & 0x3F : 0};
    case DataDimension::k3D:
      return {size & 0x7FF, (size >> 11) & 0x7FF, (size >> 22) & 0x3FF};
    case DataDimension::kCube:
      return {size & 0x1FFF, (size >> 13) & 0x1FFF, 0};
  }
  return {};
}

}  // namespace

uint64_t GetTiledOffset2D(uint32_t x, uint32_t y, uint32_t pitch, uint32_t bytes_per_block_log2) {
  const uint64_t tiles_across = AlignUp(pitch, kTileBlocks) / kTileBlocks;
  const uint64_t b = bytes_per_block_log2;
  // The tile's place, and the block's place inside it before the bank interleave.
  const uint64_t macro = ((x >> 5) + (y >> 5) * tiles_across) << (b + 7);
  const uint64_t micro = ((x & 7) + ((y & 6) << 2)) << b;
  const uint64_t offset =
      macro + ((micro & ~uint64_t{15}) << 1) + (micro & 15) + ((y & 8) << (3 + b)) + ((y & 1) << 4);
  return ((offset & ~uint64_t{511}) << 3) + ((offset & 448) << 2) + (offset & 63) +
         ((y & 16) << 7) + (((((y & 8) >> 2) + (x >> 3)) & 3) << 6);
}

uint64_t GetTiledOffset3D(uint32_t x, uint32_t y, uint32_t z, uint32_t pitch, uint32_t height,
                          uint32_t bytes_per_block_log2) {
  const uint64_t tiles_across = AlignUp(pitch, kTileBlocks) / kTileBlocks;
  const uint64_t tiles_down = AlignUp(height, kTileBlocks) / kTile3DRows;
  const uint64_t tile =
      (uint64_t{z / kTile3DSlices} * tiles_down + y / kTile3DRows) * tiles_across + x / kTileBlocks;
  // Inside a tile, from the lowest bit: x bits 0-2, y bits 0-2, z bits 0-1, x bits 3-4, y bit 3.
  const uint64_t inner =
      (x & 7) | ((y & 7) << 3) | ((z & 3) << 6) | (((x >> 3) & 3) << 8) | (((y >> 3) & 1) << 10);
  return ((tile << 11) | inner) << bytes_per_block_log2;
}

TextureGuestLayout GetGuestTextureLayout(DataDimension dimension, uint32_t pitch, uint32_t width,
                                         uint32_t height, uint32_t depth_or_array_size,
                                         bool is_tiled, xenos::TextureFormat format,
                                         bool has_packed_mips, bool has_base, uint32_t max_level) {
  TextureGuestLayout layout = {};
  const FormatInfo* info = FormatInfo::Get(format);
  if (!info || info->bytes_per_block() == 0) return layout;
  const uint32_t bytes_per_block = info->bytes_per_block();
  const bool is_3d = dimension == DataDimension::k3D;
  const uint32_t faces = dimension == DataDimension::kCube ? 6 : 1;
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const uint32_t depth = std::max(depth_or_array_size, 1u);

  const uint32_t chain = ChainLevels(width, height, is_3d ? depth : 1);
  layout.max_level = std::min({max_level, chain - 1, kMaxMipLevels - 1});
  const uint32_t level_count = layout.max_level + 1;
  layout.packed_level =
      has_packed_mips && is_tiled ? FirstPackedLevel(width, height, level_count) : level_count;

  // Block column of the next slot along the top edge of the packed tail's tile.
  uint32_t tail_x = 0;
  uint64_t mip_offset = 0;

  for (uint32_t level = 0; level < level_count; ++level) {
    TextureGuestLayout::Level& out = layout.levels[level];
    const bool packed = level >= layout.packed_level;
    const uint32_t level_depth = is_3d ? LevelTexels(depth, level) : depth;
    TextureExtent& extent = out.extent;
    extent.visible_width = DivideUp(LevelTexels(width, level), info->block_width);
    extent.visible_height = DivideUp(LevelTexels(height, level), info->block_height);
    extent.depth = level_depth;
    uint64_t row_pitch;
    if (packed) {
      row_pitch = kTileBlocks;
    } else if (level == 0) {
      const uint64_t fetch_pitch = uint64_t{pitch} * 32 / info->block_width;
      row_pitch = is_tiled ? AlignUp(fetch_pitch ? fetch_pitch : extent.visible_width, kTileBlocks)
                           : fetch_pitch;
    } else {
      row_pitch = is_tiled ? AlignUp(extent.visible_width, kTileBlocks)
                           : LinearPitchBlocks(extent.visible_width, bytes_per_block);
    }
    uint64_t rows = packed ? kTileBlocks : AlignUp(extent.visible_height, kTileBlocks);
    // 2D tiles of 1- and 2-byte blocks interleave within 4 KiB pages: slices take whole pages.
    while (is_tiled && !is_3d && row_pitch * rows * bytes_per_block % kLevelAlignment != 0) {
      rows += kTileBlocks;
    }
    extent.row_pitch = static_cast<uint32_t>(row_pitch);
    extent.rows_per_slice = static_cast<uint32_t>(rows);
    const uint64_t stored_slices =
        (is_3d && is_tiled ? AlignUp(level_depth, kTile3DSlices) : level_depth) * faces;
    const uint64_t slice_bytes = row_pitch * rows * bytes_per_block;
    out.storage_bytes = slice_bytes * stored_slices;

    if (packed) {
      out.packed_offset_x = tail_x;
      tail_x += DivideUp(RoundedLevelTexels(width, level), info->block_width);
    }
    // Tiled data fills whole tiles; linear data ends with the last visible row.
    out.data_extent_bytes =
        is_tiled ? out.storage_bytes
                 : (stored_slices - 1) * slice_bytes +
                       ((extent.visible_height - 1) * row_pitch + extent.visible_width) *
                           bytes_per_block;

    if (level == 0) {
      if (!has_base) out = {};
      continue;
    }
    // The tail's levels share the storage of its first level.
    if (packed && level > layout.packed_level) {
      out.offset_bytes = layout.levels[layout.packed_level].offset_bytes;
      out.storage_bytes = layout.levels[layout.packed_level].storage_bytes;
      out.data_extent_bytes = std::min(out.data_extent_bytes, out.storage_bytes);
      continue;
    }
    out.offset_bytes = mip_offset;
    mip_offset += AlignUp(out.storage_bytes, kLevelAlignment);
  }
  layout.base_storage_bytes = AlignUp(layout.levels[0].storage_bytes, kLevelAlignment);
  layout.mip_storage_bytes = mip_offset;
  return layout;
}

void GetSubresourcesFromFetchConstant(const xenos::xe_gpu_texture_fetch_t& fetch,
                                      uint32_t* width_minus_1, uint32_t* height_minus_1,
                                      uint32_t* depth_or_array_size_minus_1, uint32_t* base_page,
                                      uint32_t* mip_page, uint32_t* mip_max_level) {
  const FetchSize size = DecodeFetchSize(fetch);
  const uint32_t width = size.width_minus_1 + 1;
  const uint32_t height = size.height_minus_1 + 1;
  const bool is_3d = fetch.dimension() == DataDimension::k3D;
  uint32_t max_level = std::min(fetch.mip_max_level(),
                                ChainLevels(width, height, is_3d ? size.depth_minus_1 + 1 : 1) - 1);
  // Mips need storage of their own, unless the base shares the packed tail with them.
  const bool base_packed =
      fetch.packed_mips() && fetch.tiled() && FirstPackedLevel(width, height, 1) == 0;
  if (fetch.mip_page() == 0 && !base_packed) max_level = 0;
  if (width_minus_1) *width_minus_1 = size.width_minus_1;
  if (height_minus_1) *height_minus_1 = size.height_minus_1;
  if (depth_or_array_size_minus_1) *depth_or_array_size_minus_1 = size.depth_minus_1;
  if (base_page) *base_page = fetch.base_page();
  if (mip_page) *mip_page = fetch.mip_page();
  if (mip_max_level) *mip_max_level = max_level;
}

}  // namespace rex::graphics::texture_util
