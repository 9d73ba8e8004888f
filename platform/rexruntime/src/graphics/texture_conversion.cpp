#include "rex/graphics/texture_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "rex/graphics/texture_util.h"
#include "rex/memory/byte_order.h"

namespace rex::graphics::texture_conversion {
namespace {

constexpr uint32_t kTile = texture_util::kTileBlocks;
// Tiles of 1- and 2-byte blocks interleave with their neighbours inside 4 KiB pages: the bytes
// from the first of n such tiles to the end of the last are at most n tiles and 3 KiB.
constexpr size_t kInterleaveSlack = 3072;
// Bytes of tiled data staged at a time for the copy callback.
constexpr uint32_t kChunkBytes = 256 * 1024;

// The tiling keeps runs of 16 bytes together (8 for 1-byte blocks); untiling copies whole runs
// wherever it can.
template <uint32_t kLog2Bytes>
struct Shape {
  static constexpr uint32_t kBytesPerBlock = 1u << kLog2Bytes;
  static constexpr uint32_t kRunBytes = kLog2Bytes == 0 ? 8 : 16;
  static constexpr uint32_t kRunBlocks = kRunBytes / kBytesPerBlock;
  static constexpr uint32_t kRunsPerTileRow = kTile / kRunBlocks;
  static constexpr uint32_t kTileBytes = kTile * kTile * kBytesPerBlock;
  // From a tile's first byte to its last: the second half of a tile of small blocks lies 2 KiB
  // after the first.
  static constexpr uint32_t kTileSpan = kBytesPerBlock >= 4 ? kTileBytes : 2048 + kTileBytes / 2;
};

// Offset of every run inside a tile, by the row inside the tile. A block's offset is its tile's
// offset plus this: the two never share a bit.
template <uint32_t kLog2Bytes>
using RunOffsets = std::array<uint32_t, kTile * Shape<kLog2Bytes>::kRunsPerTileRow>;

template <uint32_t kLog2Bytes>
RunOffsets<kLog2Bytes> MakeRunOffsets() {
  using S = Shape<kLog2Bytes>;
  RunOffsets<kLog2Bytes> offsets;
  for (uint32_t y = 0; y < kTile; ++y) {
    for (uint32_t run = 0; run < S::kRunsPerTileRow; ++run) {
      offsets[y * S::kRunsPerTileRow + run] = static_cast<uint32_t>(
          texture_util::GetTiledOffset2D(run * S::kRunBlocks, y, kTile, kLog2Bytes));
    }
  }
  return offsets;
}

// Copies block columns [x_begin, x_end) of rows [first_row, first_row + rows) of one tile to
// out, whose rows lie pitch bytes apart.
template <uint32_t kLog2Bytes>
void GatherTile(uint8_t* out, size_t pitch, const uint8_t* tile,
                const RunOffsets<kLog2Bytes>& run_offsets, uint32_t first_row, uint32_t rows,
                uint32_t x_begin, uint32_t x_end) {
  using S = Shape<kLog2Bytes>;
  constexpr uint32_t kB = S::kBytesPerBlock;
  uint32_t r = 0;
  if (x_begin == 0 && x_end == kTile) {
    // Two neighbouring rows share each 64-byte line, a run of one and a run of the other in
    // turn (smaller blocks spread a line over more rows): copy them together, line by line.
    if constexpr (kLog2Bytes >= 2) {
      if (first_row % 2 == 0) {
        for (; r + 2 <= rows; r += 2) {
          const uint32_t* row_runs = &run_offsets[(first_row + r) * S::kRunsPerTileRow];
          uint8_t* even = out + r * pitch;
          uint8_t* odd = even + pitch;
          for (uint32_t run = 0; run < S::kRunsPerTileRow; run += 2) {
            const uint8_t* line = tile + row_runs[run];
            std::memcpy(even + run * 16, line, 16);
            std::memcpy(odd + run * 16, line + 16, 16);
            std::memcpy(even + run * 16 + 16, line + 32, 16);
            std::memcpy(odd + run * 16 + 16, line + 48, 16);
          }
        }
      }
    }
    for (; r < rows; ++r) {
      const uint32_t* row_runs = &run_offsets[(first_row + r) * S::kRunsPerTileRow];
      for (uint32_t run = 0; run < S::kRunsPerTileRow; ++run) {
        std::memcpy(out + r * pitch + run * S::kRunBytes, tile + row_runs[run], S::kRunBytes);
      }
    }
    return;
  }
  // Part of the tile: run by run, the first and last ones cut to the rectangle.
  for (; r < rows; ++r) {
    const uint32_t* row_runs = &run_offsets[(first_row + r) * S::kRunsPerTileRow];
    uint8_t* row = out + r * pitch;
    for (uint32_t x = x_begin; x < x_end;) {
      const uint32_t in_run = x % S::kRunBlocks;
      const uint32_t blocks = std::min(S::kRunBlocks - in_run, x_end - x);
      const uint8_t* from = tile + row_runs[x / S::kRunBlocks] + in_run * kB;
      if (blocks == S::kRunBlocks) {
        std::memcpy(row + (x - x_begin) * kB, from, S::kRunBytes);
      } else {
        std::memcpy(row + (x - x_begin) * kB, from, blocks * kB);
      }
      x += blocks;
    }
  }
}

template <uint32_t kLog2Bytes>
void UntileRows(uint8_t* output, const uint8_t* input, const UntileInfo& info) {
  using S = Shape<kLog2Bytes>;
  constexpr uint32_t kB = S::kBytesPerBlock;
  static const RunOffsets<kLog2Bytes> run_offsets = MakeRunOffsets<kLog2Bytes>();
  const size_t output_pitch = size_t{info.output_pitch} * kB;
  const uint32_t first_tile_x = info.offset_x / kTile;
  const uint32_t tiles_across =
      static_cast<uint32_t>((uint64_t{info.offset_x} + info.width - 1) / kTile) - first_tile_x + 1;
  // With a callback, the tiles of one row pass through it into a staging copy, a chunk at a time
  // that stays in the second-level cache: the swapped units keep their places in guest memory,
  // and guest memory is read front to back.
  const uint32_t chunk_tiles = std::max(1u, kChunkBytes / S::kTileBytes);
  const size_t staging_bytes =
      size_t{std::min(chunk_tiles, tiles_across)} * S::kTileBytes + kInterleaveSlack;
  const std::unique_ptr<uint8_t[]> staging =
      info.copy_callback ? std::make_unique_for_overwrite<uint8_t[]>(staging_bytes) : nullptr;
  // Where each tile of a chunk lies, and which of its columns the rectangle takes.
  struct TilePart {
    uint64_t offset;
    size_t output_offset;
    uint32_t x_begin;
    uint32_t x_end;
  };
  std::vector<TilePart> parts(std::min(chunk_tiles, tiles_across));

  for (uint32_t y = 0; y < info.height;) {
    const uint32_t source_y = info.offset_y + y;
    const uint32_t tile_y = source_y % kTile;
    const uint32_t rows = std::min(kTile - tile_y, info.height - y);
    const uint32_t band_y = source_y - tile_y;
    for (uint32_t chunk = 0; chunk < tiles_across; chunk += chunk_tiles) {
      const uint32_t chunk_end = std::min(tiles_across, chunk + chunk_tiles);
      const uint32_t chunk_size = chunk_end - chunk;
      const uint8_t* source = input;
      uint64_t source_offset = 0;
      for (uint32_t i = 0; i < chunk_size; ++i) {
        TilePart& part = parts[i];
        const uint32_t column = (first_tile_x + chunk + i) * kTile;
        part.offset = texture_util::GetTiledOffset2D(column, band_y, info.input_pitch, kLog2Bytes);
        part.x_begin = std::max(column, info.offset_x) - column;
        part.x_end = static_cast<uint32_t>(
            std::min(uint64_t{column} + kTile, uint64_t{info.offset_x} + info.width) - column);
        part.output_offset = size_t{column + part.x_begin - info.offset_x} * kB;
      }
      if (info.copy_callback) {
        const uint64_t begin = parts[0].offset;
        const uint64_t end = parts[chunk_size - 1].offset + S::kTileSpan;
        info.copy_callback(staging.get(), input + begin, end - begin);
        source = staging.get();
        source_offset = begin;
      }
      // Row by row (pairs of rows where they share lines) through every tile of the chunk, so
      // that the output is written front to back.
      for (uint32_t r = 0; r < rows;) {
        const uint32_t step = (tile_y + r) % 2 == 0 && r + 1 < rows ? 2 : 1;
        uint8_t* out_row = output + (y + r) * output_pitch;
        for (uint32_t i = 0; i < chunk_size; ++i) {
          const TilePart& part = parts[i];
          GatherTile<kLog2Bytes>(out_row + part.output_offset, output_pitch,
                                 source + (part.offset - source_offset), run_offsets, tile_y + r,
                                 step, part.x_begin, part.x_end);
        }
        r += step;
      }
    }
    y += rows;
  }
}

}  // namespace

void CopySwapBlock(xenos::Endian endian, void* dest, const void* src, size_t length) {
  size_t swapped = 0;
  switch (endian) {
    case xenos::Endian::k8in16:
      memory::copy_and_swap_16_unaligned(dest, src, length / 2);
      swapped = length & ~size_t{1};
      break;
    case xenos::Endian::k8in32:
      memory::copy_and_swap_32_unaligned(dest, src, length / 4);
      swapped = length & ~size_t{3};
      break;
    case xenos::Endian::k16in32:
      memory::copy_and_swap_16_in_32_unaligned(dest, src, length / 4);
      swapped = length & ~size_t{3};
      break;
    case xenos::Endian::kNone:
      break;
  }
  if (swapped < length && dest != src) {
    std::memcpy(static_cast<uint8_t*>(dest) + swapped, static_cast<const uint8_t*>(src) + swapped,
                length - swapped);
  }
}

bool Untile(uint8_t* output, const uint8_t* input, const UntileInfo& info) {
  if (!info.input_format_info || !info.output_format_info) return false;
  const uint32_t bytes_per_block = info.input_format_info->bytes_per_block();
  if (bytes_per_block != info.output_format_info->bytes_per_block() ||
      !std::has_single_bit(bytes_per_block) || bytes_per_block > 16) {
    return false;
  }
  const uint64_t pitch = (uint64_t{info.input_pitch} + kTile - 1) / kTile * kTile;
  if (uint64_t{info.offset_x} + info.width > pitch ||
      uint64_t{info.offset_y} + info.height > uint64_t{UINT32_MAX} + 1) {
    return false;
  }
  if (info.width == 0 || info.height == 0) return true;
  switch (std::countr_zero(bytes_per_block)) {
    case 0:
      UntileRows<0>(output, input, info);
      break;
    case 1:
      UntileRows<1>(output, input, info);
      break;
    case 2:
      UntileRows<2>(output, input, info);
      break;
    case 3:
      UntileRows<3>(output, input, info);
      break;
    default:
      UntileRows<4>(output, input, info);
      break;
  }
  return true;
}

}  // namespace rex::graphics::texture_conversion
