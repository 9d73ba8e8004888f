// Where a Xenos texture's blocks lie in guest memory: the tiled address of a block, the size and
// place of every mip level, and the size fields of a texture fetch constant.
//
// Sizes and offsets are 64-bit: they come from guest-written fetch constants and can exceed the
// 32-bit address space, so callers bound-check them before reading guest memory.
#pragma once

#include <cstdint>

#include "rex/graphics/xenos.h"

namespace rex::graphics {

// A mip level's size, in blocks of its format.
struct TextureExtent {
  uint32_t visible_width;   // blocks across that hold the level's texels
  uint32_t visible_height;  // blocks down
  uint32_t depth;           // slices of a 3D level, layers of a stacked texture, else 1
  uint32_t row_pitch;       // blocks from the start of one row of blocks to the next
  uint32_t rows_per_slice;  // rows of blocks from one slice, layer or cube face to the next
};

namespace texture_util {

// The fetch constant's highest mip level is a 4-bit field.
inline constexpr uint32_t kMaxMipLevels = 16;
// A 2D tile is 32 x 32 blocks; tiled row pitches and slice heights are multiples of it. Tiles of
// 1- and 2-byte blocks interleave within 4 KiB pages, so the slices of a tiled 2D texture are
// made tall enough to take whole pages.
inline constexpr uint32_t kTileBlocks = 32;
// Levels of at most this many texels across and down (of the size rounded up to a power of
// two) share one tile, the packed mip tail, when a tiled texture's fetch constant asks for packed
// mips. They sit side by side along the tile's top edge, each in a slot as wide as its rounded
// size: 16 + 8 + 4 + 2 + 1 texels fit in 32.
inline constexpr uint32_t kPackedMipMaxTexels = 16;

// Byte offset of block (x, y) in a tiled 2D surface whose row pitch is pitch blocks (rounded up
// to whole tiles). Blocks lie in 32 x 32-block tiles, one row of tiles after another; inside a
// tile, runs of 16 bytes (8 for 1-byte blocks) are interleaved across rows and memory banks.
uint64_t GetTiledOffset2D(uint32_t x, uint32_t y, uint32_t pitch, uint32_t bytes_per_block_log2);

// Byte offset of block (x, y, z) in a tiled 3D surface of pitch blocks across and height rows
// per slice (each rounded up to 32). Blocks lie in tiles of 32 x 16 blocks and 4 slices, across,
// then down, then through the depth; inside a tile, rows of 8 blocks of the four slices
// interleave.
uint64_t GetTiledOffset3D(uint32_t x, uint32_t y, uint32_t z, uint32_t pitch, uint32_t height,
                          uint32_t bytes_per_block_log2);

// Where every mip level of a texture lies in guest memory.
struct TextureGuestLayout {
  struct Level {
    TextureExtent extent;
    // From the base address for level 0 (and for every level when the base lies in the packed
    // mip tail), else from the mip address.
    uint64_t offset_bytes;
    // The level's first block column inside the packed mip tail's tile (its row is 0); 0
    // outside the tail.
    uint32_t packed_offset_x;
    // Bytes the level's storage takes (every slice, layer and face).
    uint64_t storage_bytes;
    // Bytes from the level's address to the end of its last visible block.
    uint64_t data_extent_bytes;
  };
  // The highest level described (levels above it are zero).
  uint32_t max_level;
  // The first level of the packed mip tail; max_level + 1 when there is none. 0 means the base
  // itself lies in the tail.
  uint32_t packed_level;
  Level levels[kMaxMipLevels];
  // Storage at the base and at the mip address, each rounded up to 4 KiB pages.
  uint64_t base_storage_bytes;
  uint64_t mip_storage_bytes;
};

// The guest layout of a texture: pitch is the fetch constant's pitch field (units of 32 texels;
// 0 lets a tiled texture take its width), width, height and depth_or_array_size are in texels
// (1 where they do not apply; cube faces come from the dimension), max_level is the highest
// mip level wanted. Without has_base the base level takes no storage. A format without a
// description, or with blocks smaller than a byte, gives an all-zero layout.
TextureGuestLayout GetGuestTextureLayout(xenos::DataDimension dimension, uint32_t pitch,
                                         uint32_t width, uint32_t height,
                                         uint32_t depth_or_array_size, bool is_tiled,
                                         xenos::TextureFormat format, bool has_packed_mips,
                                         bool has_base, uint32_t max_level);

// Reads the size and the storage of a fetch constant: width, height and depth (or layers) minus
// one (0 where the dimension has none; a cube's six faces are not counted), the base and mip
// pages (addresses >> 12) and the highest mip level that has storage (at most the fetch
// constant's field and the last level of the chain; 0 when there is no mip storage). Any output
// may be null.
void GetSubresourcesFromFetchConstant(const xenos::xe_gpu_texture_fetch_t& fetch,
                                      uint32_t* width_minus_1, uint32_t* height_minus_1,
                                      uint32_t* depth_or_array_size_minus_1, uint32_t* base_page,
                                      uint32_t* mip_page, uint32_t* mip_max_level);

}  // namespace texture_util
}  // namespace rex::graphics
