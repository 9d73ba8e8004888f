// Copying texture data out of guest memory: untiling a rectangle of blocks into a linear buffer,
// and the byte swaps of the endian modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "rex/graphics/format_info.h"
#include "rex/graphics/xenos.h"

namespace rex::graphics::texture_conversion {

// Copies length bytes from src to dest with the byte swap of an endian mode; bytes past the last
// whole 16- or 32-bit unit are copied as they are. dest may equal src.
void CopySwapBlock(xenos::Endian endian, void* dest, const void* src, size_t length);

// Copies length bytes from src to dest: guest texture bytes on their way out of guest memory.
using CopyCallback = std::function<void(void* dest, const void* src, size_t length)>;

// The copy callback of an endian mode: CopySwapBlock with it. Untile knows what this one does,
// and where it can it swaps the bytes as it gathers them instead of staging them first.
struct CopySwap {
  xenos::Endian endian;
  void operator()(void* dest, const void* src, size_t length) const;
};

struct UntileInfo {
  // The rectangle's first block in the tiled source, and its size in blocks.
  uint32_t offset_x;
  uint32_t offset_y;
  uint32_t width;
  uint32_t height;
  // Row pitch of the tiled source (rounded up to whole tiles) and of the linear output, in
  // blocks.
  uint32_t input_pitch;
  uint32_t output_pitch;
  const FormatInfo* input_format_info;
  const FormatInfo* output_format_info;
  // Copies the tiled bytes of the tiles the rectangle touches into a staging buffer before they
  // are untiled, in pieces that start on 2 KiB of the tiled source, so that swapped units keep
  // their places in guest memory: the 2 KiB of consecutive rows that a tile of blocks of 4 bytes
  // or more keeps together, or a few tiles of a row (about 16 KiB). A plain copy when empty.
  CopyCallback copy_callback;
};

// Copies the rectangle of a tiled 2D surface at input into the linear output, block (x, y) of the
// rectangle to output + (y * output_pitch + x) * bytes per block. False, copying nothing, when a
// format is missing, the two formats' blocks differ in size or are not 1, 2, 4, 8 or 16 bytes,
// or the rectangle runs past the source's row pitch.
bool Untile(uint8_t* output, const uint8_t* input, const UntileInfo& info);

}  // namespace rex::graphics::texture_conversion
