#include "rex/graphics/texture_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "rex/cpu_features.h"
#include "rex/graphics/texture_util.h"
#include "rex/memory/byte_order.h"

namespace rex::graphics::texture_conversion {
namespace {

constexpr uint32_t kTile = texture_util::kTileBlocks;
// Tiles of 1- and 2-byte blocks interleave with their neighbours inside 4 KiB pages: the bytes
// from the first of n such tiles to the end of the last are at most n tiles and 3 KiB.
constexpr size_t kInterleaveSlack = 3072;
// Bytes of tiled data staged at a time for the copy callback when whole tiles are staged: few
// enough that the staging copy is still in the first-level cache when the gather reads it back.
constexpr uint32_t kStageBytes = 16 * 1024;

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
  // Two neighbouring rows share each 64-byte line, a run of one and a run of the other in turn
  // (smaller blocks spread a line over more rows).
  static constexpr bool kRowPairsShareLines = kLog2Bytes >= 2;
};

// Offset of every run inside a tile, by the row inside the tile. A block's offset is its tile's
// offset plus this: the two never share a bit.
template <uint32_t kLog2Bytes>
using RunOffsets = std::array<uint32_t, kTile * Shape<kLog2Bytes>::kRunsPerTileRow>;

template <uint32_t kLog2Bytes>
const RunOffsets<kLog2Bytes>& TileRunOffsets() {
  using S = Shape<kLog2Bytes>;
  static const RunOffsets<kLog2Bytes> offsets = [] {
    RunOffsets<kLog2Bytes> table;
    for (uint32_t y = 0; y < kTile; ++y) {
      for (uint32_t run = 0; run < S::kRunsPerTileRow; ++run) {
        table[y * S::kRunsPerTileRow + run] = static_cast<uint32_t>(
            texture_util::GetTiledOffset2D(run * S::kRunBlocks, y, kTile, kLog2Bytes));
      }
    }
    return table;
  }();
  return offsets;
}

// Tiles of blocks of 4 bytes or more keep every 2 KiB of consecutive rows together in one piece
// (16 rows of 4-byte blocks, 8 of 8-byte, 4 of 16-byte). Where each piece starts in its tile, and
// every run's offset in the piece that holds its row.
template <uint32_t kLog2Bytes>
struct TilePieces {
  static constexpr uint32_t kPieceBytes = 2048;
  static constexpr uint32_t kPieceRows = kPieceBytes / (kTile << kLog2Bytes);
  std::array<uint32_t, kTile / kPieceRows> start;
  RunOffsets<kLog2Bytes> runs;
};

template <uint32_t kLog2Bytes>
const TilePieces<kLog2Bytes>& TilePieceOffsets() {
  using Pieces = TilePieces<kLog2Bytes>;
  static const Pieces pieces = [] {
    const RunOffsets<kLog2Bytes>& tile = TileRunOffsets<kLog2Bytes>();
    constexpr uint32_t kPieceRuns = Pieces::kPieceRows * Shape<kLog2Bytes>::kRunsPerTileRow;
    Pieces table;
    for (uint32_t piece = 0; piece < table.start.size(); ++piece) {
      const uint32_t* runs = &tile[piece * kPieceRuns];
      table.start[piece] = *std::min_element(runs, runs + kPieceRuns);
      for (uint32_t run = 0; run < kPieceRuns; ++run) {
        table.runs[piece * kPieceRuns + run] = runs[run] - table.start[piece];
      }
    }
    return table;
  }();
  return pieces;
}

// How whole runs are stored. Streaming stores skip the caches, for outputs that would not stay in
// them; they need the output aligned to the run. Wide copies move the two runs a line holds for
// one row as one 32-byte vector, and are used only where the code is compiled for AVX2: fewer,
// wider stores keep more output lines in flight; there the runs can also be byte-swapped on
// their way.
enum class Stores { kPlain, kStream, kWide };

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Bytes32 = uint8_t __attribute__((vector_size(32)));

// Byte i of every swapped 4 bytes comes from byte i ^ SwapXor(endian) of the guest's.
constexpr uint8_t SwapXor(xenos::Endian endian) {
  switch (endian) {
    case xenos::Endian::k8in16:
      return 1;
    case xenos::Endian::k8in32:
      return 3;
    case xenos::Endian::k16in32:
      return 2;
    case xenos::Endian::kNone:
      break;
  }
  return 0;
}

// The swap of an endian mode on whole vectors: one byte shuffle where the code is compiled for
// AVX2, which is the only place a swap other than kNone is asked for.
template <xenos::Endian kEndian>
[[gnu::always_inline]] inline void SwapBytes(Bytes16& v) {
  if constexpr (SwapXor(kEndian) != 0) {
    constexpr Bytes16 kOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    v = __builtin_shuffle(v, kOrder ^ SwapXor(kEndian));
  }
}

template <xenos::Endian kEndian>
[[gnu::always_inline]] inline void SwapBytes(Bytes32& v) {
  if constexpr (SwapXor(kEndian) != 0) {
    constexpr Bytes32 kOrder = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    v = __builtin_shuffle(v, kOrder ^ SwapXor(kEndian));
  }
}

template <uint32_t kRunBytes, Stores kStores, xenos::Endian kEndian = xenos::Endian::kNone>
[[gnu::always_inline]] inline void CopyRun(uint8_t* out, const uint8_t* from) {
  if constexpr (kEndian != xenos::Endian::kNone) {
    static_assert(kRunBytes == 16 && kStores != Stores::kStream);
    Bytes16 run;
    std::memcpy(&run, from, 16);
    SwapBytes<kEndian>(run);
    std::memcpy(out, &run, 16);
    return;
  }
#if defined(__x86_64__)
  if constexpr (kStores == Stores::kStream && kRunBytes == 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    return;
  } else if constexpr (kStores == Stores::kStream) {
    long long run;
    std::memcpy(&run, from, sizeof(run));
    _mm_stream_si64(reinterpret_cast<long long*>(out), run);
    return;
  }
#endif
  std::memcpy(out, from, kRunBytes);
}

// One 64-byte line of 16-byte runs: runs n and n + 1 of an even row, each followed by the same
// run of the odd row below it.
template <Stores kStores, xenos::Endian kEndian>
[[gnu::always_inline]] inline void SplitLine(uint8_t* even, uint8_t* odd, const uint8_t* line) {
  if constexpr (kStores == Stores::kWide) {
    Bytes32 first;
    Bytes32 second;
    std::memcpy(&first, line, 32);
    std::memcpy(&second, line + 32, 32);
    Bytes32 even_runs =
        __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47);
    Bytes32 odd_runs = __builtin_shufflevector(first, second, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                               25, 26, 27, 28, 29, 30, 31, 48, 49, 50, 51, 52, 53,
                                               54, 55, 56, 57, 58, 59, 60, 61, 62, 63);
    SwapBytes<kEndian>(even_runs);
    SwapBytes<kEndian>(odd_runs);
    std::memcpy(even, &even_runs, 32);
    std::memcpy(odd, &odd_runs, 32);
  } else {
    CopyRun<16, kStores, kEndian>(even, line);
    CopyRun<16, kStores, kEndian>(odd, line + 16);
    CopyRun<16, kStores, kEndian>(even + 16, line + 32);
    CopyRun<16, kStores, kEndian>(odd + 16, line + 48);
  }
}

// Copies the whole width of rows [first_row, first_row + rows) of one tile to out, whose rows lie
// pitch bytes apart; tile + run_offsets[...] is where each of their runs lies.
template <uint32_t kLog2Bytes, Stores kStores, xenos::Endian kEndian = xenos::Endian::kNone>
[[gnu::always_inline]] inline void GatherWholeTile(uint8_t* out, size_t pitch, const uint8_t* tile,
                                                   const RunOffsets<kLog2Bytes>& run_offsets,
                                                   uint32_t first_row, uint32_t rows) {
  using S = Shape<kLog2Bytes>;
  constexpr Stores kRunStores = kStores == Stores::kStream ? Stores::kStream : Stores::kPlain;
  const auto copy_row = [&](uint32_t r) {
    const uint32_t* row_runs = &run_offsets[(first_row + r) * S::kRunsPerTileRow];
    for (uint32_t run = 0; run < S::kRunsPerTileRow; ++run) {
      CopyRun<S::kRunBytes, kRunStores, kEndian>(out + r * pitch + run * S::kRunBytes,
                                                 tile + row_runs[run]);
    }
  };
  uint32_t r = 0;
  if constexpr (S::kRowPairsShareLines) {
    // An odd first row on its own, then the rows in pairs.
    if (first_row % 2 != 0 && rows != 0) copy_row(r++);
    for (; r + 2 <= rows; r += 2) {
      const uint32_t* row_runs = &run_offsets[(first_row + r) * S::kRunsPerTileRow];
      uint8_t* even = out + r * pitch;
      for (uint32_t run = 0; run < S::kRunsPerTileRow; run += 2) {
        SplitLine<kStores, kEndian>(even + run * 16, even + pitch + run * 16, tile + row_runs[run]);
      }
    }
  }
  for (; r < rows; ++r) copy_row(r);
}

// Copies block columns [x_begin, x_end) of rows [first_row, first_row + rows) of one tile to
// out: run by run, the first and last ones cut to the rectangle, each swapped where it landed.
template <uint32_t kLog2Bytes, xenos::Endian kEndian = xenos::Endian::kNone>
void GatherPartTile(uint8_t* out, size_t pitch, const uint8_t* tile,
                    const RunOffsets<kLog2Bytes>& run_offsets, uint32_t first_row, uint32_t rows,
                    uint32_t x_begin, uint32_t x_end) {
  using S = Shape<kLog2Bytes>;
  constexpr uint32_t kB = S::kBytesPerBlock;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t* row_runs = &run_offsets[(first_row + r) * S::kRunsPerTileRow];
    uint8_t* row = out + r * pitch;
    for (uint32_t x = x_begin; x < x_end;) {
      const uint32_t in_run = x % S::kRunBlocks;
      const uint32_t blocks = std::min(S::kRunBlocks - in_run, x_end - x);
      std::memcpy(row + (x - x_begin) * kB, tile + row_runs[x / S::kRunBlocks] + in_run * kB,
                  blocks * kB);
      x += blocks;
    }
    if constexpr (kEndian != xenos::Endian::kNone) {
      // Blocks of 4 bytes or more hold whole units of every swap.
      static_assert(kB >= 4);
      CopySwapBlock(kEndian, row, row, (x_end - x_begin) * kB);
    }
  }
}

// Where one tile of a row of tiles lies, and which of its columns the rectangle takes.
struct TilePart {
  uint64_t offset;
  size_t output_offset;
  uint32_t x_begin;
  uint32_t x_end;
};

// The part of the tile whose first block is (column, band_y).
template <uint32_t kLog2Bytes>
TilePart PartOfTile(const UntileInfo& info, uint32_t column, uint32_t band_y) {
  TilePart part;
  part.offset = texture_util::GetTiledOffset2D(column, band_y, info.input_pitch, kLog2Bytes);
  part.x_begin = std::max(column, info.offset_x) - column;
  part.x_end = static_cast<uint32_t>(
      std::min(uint64_t{column} + kTile, uint64_t{info.offset_x} + info.width) - column);
  part.output_offset = size_t{column + part.x_begin - info.offset_x} << kLog2Bytes;
  return part;
}

// Rows [first_row, first_row + rows) of one tile's part to out_row + the part's output offset.
template <uint32_t kLog2Bytes, Stores kStores, xenos::Endian kEndian = xenos::Endian::kNone>
[[gnu::always_inline]] inline void GatherTile(uint8_t* out_row, size_t pitch, const uint8_t* tile,
                                              const RunOffsets<kLog2Bytes>& run_offsets,
                                              const TilePart& part, uint32_t first_row,
                                              uint32_t rows) {
  uint8_t* out = out_row + part.output_offset;
  if (part.x_begin == 0 && part.x_end == kTile) {
    GatherWholeTile<kLog2Bytes, kStores, kEndian>(out, pitch, tile, run_offsets, first_row, rows);
  } else {
    GatherPartTile<kLog2Bytes, kEndian>(out, pitch, tile, run_offsets, first_row, rows,
                                        part.x_begin, part.x_end);
  }
}

// Untiles a row of tiles at a time, staging a few whole tiles at a time for the copy callback:
// tiles of 1- and 2-byte blocks keep no rows together, and outputs written past the caches want
// their guest bytes read front to back and fetched ahead.
template <uint32_t kLog2Bytes, Stores kStores>
[[gnu::always_inline]] inline void UntileRows(uint8_t* output, const uint8_t* input,
                                              const UntileInfo& info) {
  using S = Shape<kLog2Bytes>;
  constexpr uint32_t kB = S::kBytesPerBlock;
  const RunOffsets<kLog2Bytes>& run_offsets = TileRunOffsets<kLog2Bytes>();
  const size_t output_pitch = size_t{info.output_pitch} * kB;
  const uint32_t first_tile_x = info.offset_x / kTile;
  const uint32_t tiles_across =
      static_cast<uint32_t>((uint64_t{info.offset_x} + info.width - 1) / kTile) - first_tile_x + 1;
  // With a callback, the tiles of one row pass through it into a staging copy a few at a time:
  // the swapped units keep their places in guest memory, and guest memory is read front to back.
  const uint32_t chunk_tiles = std::max(1u, kStageBytes / S::kTileBytes);
  const size_t staging_bytes =
      size_t{std::min(chunk_tiles, tiles_across)} * S::kTileBytes + kInterleaveSlack;
  const std::unique_ptr<uint8_t[]> staging =
      info.copy_callback ? std::make_unique_for_overwrite<uint8_t[]>(staging_bytes) : nullptr;
  std::vector<TilePart> parts(std::min(chunk_tiles, tiles_across));
  // The end of the last tile the rectangle touches: tile offsets grow with the tile's index.
  const uint64_t input_end =
      texture_util::GetTiledOffset2D((first_tile_x + tiles_across - 1) * kTile,
                                     (info.offset_y + info.height - 1) / kTile * kTile,
                                     info.input_pitch, kLog2Bytes) +
      S::kTileSpan;

  for (uint32_t y = 0; y < info.height;) {
    const uint32_t source_y = info.offset_y + y;
    const uint32_t tile_y = source_y % kTile;
    const uint32_t rows = std::min(kTile - tile_y, info.height - y);
    const uint32_t band_y = source_y - tile_y;
    for (uint32_t chunk = 0; chunk < tiles_across; chunk += chunk_tiles) {
      const uint32_t chunk_end = std::min(tiles_across, chunk + chunk_tiles);
      const uint32_t chunk_size = chunk_end - chunk;
      for (uint32_t i = 0; i < chunk_size; ++i) {
        parts[i] = PartOfTile<kLog2Bytes>(info, (first_tile_x + chunk + i) * kTile, band_y);
      }
      const uint64_t begin = parts[0].offset;
      const uint64_t end = parts[chunk_size - 1].offset + S::kTileSpan;
      const uint8_t* source = input;
      uint64_t source_offset = 0;
      if (info.copy_callback) {
        info.copy_callback(staging.get(), input + begin, end - begin);
        source = staging.get();
        source_offset = begin;
      }
      // An output large enough to stream comes from guest bytes too many for the caches: while
      // this chunk is gathered, those that most likely come next are fetched.
      const uint64_t ahead_bytes = std::min(end - begin, std::max(input_end, end) - end);
      uint64_t fetched = 0;
      // Row by row (pairs of rows where they share lines) through every tile of the chunk, so
      // that the output is written front to back.
      for (uint32_t r = 0; r < rows;) {
        const uint32_t step = (tile_y + r) % 2 == 0 && r + 1 < rows ? 2 : 1;
        if constexpr (kStores == Stores::kStream) {
          for (const uint64_t due = ahead_bytes * (r + step) / rows; fetched < due; fetched += 64) {
            __builtin_prefetch(input + end + fetched);
          }
        }
        uint8_t* out_row = output + (y + r) * output_pitch;
        for (uint32_t i = 0; i < chunk_size; ++i) {
          GatherTile<kLog2Bytes, kStores>(out_row, output_pitch,
                                          source + (parts[i].offset - source_offset), run_offsets,
                                          parts[i], tile_y + r, step);
        }
        r += step;
      }
    }
    y += rows;
  }
#if defined(__x86_64__)
  if constexpr (kStores == Stores::kStream) _mm_sfence();
#endif
}

// Untiles blocks of 4 bytes or more a piece at a time: the rows one piece holds, through every
// tile the rectangle touches. Through a callback, each tile's piece is staged just before it is
// gathered, which keeps the staging copy small and lets reading the guest bytes overlap writing
// the output; either way the output is written a few rows at a time front to back. kEndian swaps
// the runs as they are gathered, for a callback known to do just that.
template <uint32_t kLog2Bytes, Stores kStores, xenos::Endian kEndian>
[[gnu::always_inline]] inline void UntilePieces(uint8_t* output, const uint8_t* input,
                                                const UntileInfo& info,
                                                const CopyCallback* callback) {
  using Pieces = TilePieces<kLog2Bytes>;
  constexpr uint32_t kB = Shape<kLog2Bytes>::kBytesPerBlock;
  const Pieces& pieces = TilePieceOffsets<kLog2Bytes>();
  const size_t output_pitch = size_t{info.output_pitch} * kB;
  const uint32_t first_tile_x = info.offset_x / kTile;
  const uint32_t tiles_across =
      static_cast<uint32_t>((uint64_t{info.offset_x} + info.width - 1) / kTile) - first_tile_x + 1;
  std::vector<TilePart> parts(tiles_across);
  alignas(64) uint8_t staging[Pieces::kPieceBytes];
  for (uint32_t y = 0; y < info.height;) {
    const uint32_t source_y = info.offset_y + y;
    const uint32_t tile_y = source_y % kTile;
    if (y == 0 || tile_y == 0) {
      for (uint32_t i = 0; i < tiles_across; ++i) {
        parts[i] = PartOfTile<kLog2Bytes>(info, (first_tile_x + i) * kTile, source_y - tile_y);
      }
    }
    const uint32_t rows =
        std::min(Pieces::kPieceRows - tile_y % Pieces::kPieceRows, info.height - y);
    const uint32_t piece_start = pieces.start[tile_y / Pieces::kPieceRows];
    uint8_t* out_row = output + y * output_pitch;
    // The piece gathered after tile i's: the next tile's, or the first tile's of the next rows.
    const auto next_piece = [&](uint32_t i) -> const uint8_t* {
      if (i + 1 < tiles_across) return input + parts[i + 1].offset + piece_start;
      if (y + rows == info.height) return nullptr;
      const uint32_t next_y = tile_y + rows;
      if (next_y < kTile) {
        return input + parts[0].offset + pieces.start[next_y / Pieces::kPieceRows];
      }
      return input +
             PartOfTile<kLog2Bytes>(info, first_tile_x * kTile, source_y - tile_y + kTile).offset +
             pieces.start[0];
    };
    for (uint32_t i = 0; i < tiles_across; ++i) {
      const TilePart& part = parts[i];
      const uint8_t* piece = input + part.offset + piece_start;
      if (callback) {
        (*callback)(staging, piece, Pieces::kPieceBytes);
        piece = staging;
      } else if (const uint8_t* next = next_piece(i)) {
        // The processor fetches ahead within a piece but not across the jump to the next one;
        // through a callback this gains nothing.
        for (uint32_t line = 0; line < Pieces::kPieceBytes; line += 64) {
          __builtin_prefetch(next + line);
        }
      }
      GatherTile<kLog2Bytes, kStores, kEndian>(out_row, output_pitch, piece, pieces.runs, part,
                                               tile_y, rows);
    }
    y += rows;
  }
}

// Outputs that stay in the caches: by pieces where tiles have them, else a row of tiles at a
// time.
template <uint32_t kLog2Bytes, Stores kStores>
[[gnu::always_inline]] inline void UntileCached(uint8_t* output, const uint8_t* input,
                                                const UntileInfo& info) {
  if constexpr (kLog2Bytes >= 2) {
    UntilePieces<kLog2Bytes, kStores, xenos::Endian::kNone>(
        output, input, info, info.copy_callback ? &info.copy_callback : nullptr);
  } else {
    UntileRows<kLog2Bytes, kStores>(output, input, info);
  }
}

#if defined(__x86_64__)
// With AVX2 the swap of a CopySwap callback is done in registers as the runs are gathered, so that
// the guest bytes are read only once.
template <uint32_t kLog2Bytes>
__attribute__((target("avx2"))) void UntileWide(uint8_t* output, const uint8_t* input,
                                                const UntileInfo& info) {
  const CopySwap* swap = info.copy_callback ? info.copy_callback.target<CopySwap>() : nullptr;
  if (!swap) {
    UntileCached<kLog2Bytes, Stores::kWide>(output, input, info);
    return;
  }
  switch (swap->endian) {
    case xenos::Endian::k8in16:
      UntilePieces<kLog2Bytes, Stores::kWide, xenos::Endian::k8in16>(output, input, info, nullptr);
      break;
    case xenos::Endian::k8in32:
      UntilePieces<kLog2Bytes, Stores::kWide, xenos::Endian::k8in32>(output, input, info, nullptr);
      break;
    case xenos::Endian::k16in32:
      UntilePieces<kLog2Bytes, Stores::kWide, xenos::Endian::k16in32>(output, input, info, nullptr);
      break;
    case xenos::Endian::kNone:
    default:
      UntilePieces<kLog2Bytes, Stores::kWide, xenos::Endian::kNone>(output, input, info, nullptr);
      break;
  }
}
#endif

template <uint32_t kLog2Bytes>
void UntileShape(uint8_t* output, const uint8_t* input, const UntileInfo& info) {
#if defined(__x86_64__)
  constexpr uint32_t kRunBytes = Shape<kLog2Bytes>::kRunBytes;
  const size_t output_pitch = size_t{info.output_pitch} << kLog2Bytes;
  // Streaming stores of whole runs need them on run boundaries of the output. A whole run starts
  // on a run of the source's columns, so it lands on one when the row pitch is aligned and the
  // output's start is aligned once set back by the rectangle's first column.
  const uintptr_t column_zero =
      reinterpret_cast<uintptr_t>(output) - (uintptr_t{info.offset_x} << kLog2Bytes);
  if (uint64_t{info.height} * output_pitch >= memory::kStreamingBytes &&
      column_zero % kRunBytes == 0 && output_pitch % kRunBytes == 0) {
    UntileRows<kLog2Bytes, Stores::kStream>(output, input, info);
    return;
  }
  if constexpr (Shape<kLog2Bytes>::kRowPairsShareLines) {
    if (cpu::HasAvx2()) {
      UntileWide<kLog2Bytes>(output, input, info);
      return;
    }
  }
#endif
  UntileCached<kLog2Bytes, Stores::kPlain>(output, input, info);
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

void CopySwap::operator()(void* dest, const void* src, size_t length) const {
  CopySwapBlock(endian, dest, src, length);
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
      UntileShape<0>(output, input, info);
      break;
    case 1:
      UntileShape<1>(output, input, info);
      break;
    case 2:
      UntileShape<2>(output, input, info);
      break;
    case 3:
      UntileShape<3>(output, input, info);
      break;
    default:
      UntileShape<4>(output, input, info);
      break;
  }
  return true;
}

}  // namespace rex::graphics::texture_conversion
