// A texture as a fetch constant describes it: format, size, memory layout and mip chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rex/graphics/format_info.h"
#include "rex/graphics/texture_util.h"
#include "rex/graphics/xenos.h"

namespace rex::graphics {

struct TextureInfo {
  xenos::TextureFormat format;
  xenos::Endian endianness;
  xenos::DataDimension dimension;
  // The size in texels minus one, as the fetch constant packs it; depth is the depth of a 3D
  // texture or the layer count of a stacked one (0 otherwise, cubes included).
  uint32_t width_minus_1;
  uint32_t height_minus_1;
  uint32_t depth_minus_1;
  // The fetch constant's pitch field, in units of 32 texels.
  uint32_t pitch;
  // The highest mip level that has storage.
  uint32_t mip_max_level;
  uint32_t base_address;
  bool is_stacked;
  bool is_tiled;
  bool has_packed_mips;
  uint32_t mip_address;
  // Bytes of guest memory at the base and mip addresses (0 for no mips), whole 4 KiB pages.
  uint64_t base_size;
  uint64_t mip_size;

  // Describes the texture of a fetch constant. False for a fetch constant that is not a texture,
  // a format without a description, a row pitch narrower than the texture, or storage that runs
  // past the 32-bit guest address space.
  static bool Prepare(const xenos::xe_gpu_texture_fetch_t& fetch, TextureInfo* out_info);

  const FormatInfo* format_info() const { return FormatInfo::Get(format); }
  uint32_t width() const { return width_minus_1 + 1; }
  uint32_t height() const { return height_minus_1 + 1; }
  uint32_t depth() const { return depth_minus_1 + 1; }

  // Mip levels a host texture of this size can have: down to one texel along its longest side
  // (depth counts for 3D textures).
  uint32_t GetMaxMipLevels() const;
  // A level's size in blocks: as the guest stores it (rounded-up mip sizes, aligned pitch and
  // slice height), or as a host texture holds it (max(1, size >> mip), rows packed).
  TextureExtent GetMipExtent(uint32_t mip, bool is_guest) const;
  // The guest address of a level and, in offset_x and offset_y, the block position of its
  // texels there (inside the packed mip tail; 0, 0 elsewhere and when is_guest is false). 0 for
  // a level above mip_max_level.
  uint32_t GetMipLocation(uint32_t mip, uint32_t* offset_x, uint32_t* offset_y,
                          bool is_guest) const;
};

// Texture dumps copy the endian mode and the tiled flag from these offsets.
static_assert(offsetof(TextureInfo, endianness) == 4);
static_assert(offsetof(TextureInfo, is_tiled) == 37);

}  // namespace rex::graphics
