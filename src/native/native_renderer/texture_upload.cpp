/*
 * Brings a texture's bytes from guest memory to its host copy in two steps: the CPU writes them,
 * untiled and swapped, into the upload ring, and copy commands on the frame's list move them from
 * the ring to the texture when the GPU runs the list. UploadTexture tries a replacement image
 * first, then the guest data: base level, then mips. The order matters: the dirty flag is cleared
 * and the page watch armed before guest bytes are read, and the copies are recorded between two
 * state transitions. The ring, the frame list and the texture's recorded state are shared with the
 * rest of the frame.
 */
#include "texture_upload.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>

#include "../message_budget.h"
#include "guest_memory.h"
#include "host_texture.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "replacement_upload.h"
#include "rex/core_log.h"
#include "rex/graphics/format_info.h"
#include "rex/graphics/texture_conversion.h"
#include "rex/graphics/texture_info.h"
#include "rex/graphics/texture_util.h"
#include "texture_copy.h"
#include "texture_watch.h"

namespace tw::native {
namespace {

namespace texture_conversion = rex::graphics::texture_conversion;
using rex::graphics::FormatInfo;
using rex::graphics::TextureExtent;
using rex::graphics::TextureInfo;
using rex::ui::d3d12::Transition;

// Ring-full and unreadable-memory messages for the process; the first texture larger than the
// whole ring is reported once besides.
MessageBudget ring_full_logs_left{16};
MessageBudget unreadable_logs_left{16};

// Divides instead of masking, so the alignment may be any number but 0. A value already aligned
// stays the same; 400 aligned to 256 gives 512.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

void RecordTransition(GuestTexture& texture, ID3D12GraphicsCommandList* list,
                      D3D12_RESOURCE_STATES state) {
  // Direct3D 12 does not accept a transition between equal states. texture.state is the state the
  // list will have reached at this point, not the GPU's present one, so a barrier recorded
  // elsewhere must update it too.
  if (texture.state == static_cast<std::uint32_t>(state)) return;
  const D3D12_RESOURCE_BARRIER barrier =
      Transition(texture.resource.Get(), static_cast<D3D12_RESOURCE_STATES>(texture.state), state);
  list->ResourceBarrier(1, &barrier);
  texture.state = state;
}

// The guest bytes of a level, or null after a budgeted warning.
const std::uint8_t* LevelSource(const GuestTexture& texture, std::uint32_t address,
                                std::uint64_t size) {
  const std::uint8_t* source = UploadSourceRange(address, size);
  if (!source && TakeBudget(unreadable_logs_left)) {
    rex::corelog::Warning(
        "Native renderer: texture {:08X} data at {:08X} ({} bytes) is outside the 512 MiB of "
        "physical memory - not uploaded",
        texture.object, address, size);
  }
  return source;
}

// A rectangle of blocks of one level (one face or layer) out of guest memory into the ring:
// untiled, or row by row, swapped as the texture's endian mode says.
struct LevelCopy {
  // A reference into the texture's record, so a LevelCopy must not outlive the record.
  const TextureInfo& info;
  const FormatInfo* format;
  std::uint32_t block_bytes;

  // Offsets, width, height and the source pitch count blocks, while the destination pitch counts
  // bytes. Nothing is bounds-checked here: the caller provides height rows of destination_pitch
  // bytes and a readable source. Only untiling can return false.
  bool Copy(std::uint8_t* destination, std::uint64_t destination_pitch, const std::uint8_t* source,
            std::uint32_t source_pitch_blocks, std::uint32_t offset_x, std::uint32_t offset_y,
            std::uint32_t width, std::uint32_t height) const {
    const rex::graphics::xenos::Endian endian = info.endianness;
    if (info.is_tiled) {
      // The same format on both sides means the blocks are moved and swapped, not converted. The
      // untiler takes its destination pitch in blocks, so the byte pitch has to be a multiple of
      // block_bytes.
      const texture_conversion::UntileInfo untile = {
          offset_x,
          offset_y,
          width,
          height,
          source_pitch_blocks,
          static_cast<std::uint32_t>(destination_pitch / block_bytes),
          format,
          format,
          texture_conversion::CopySwap{endian}};
      return texture_conversion::Untile(destination, source, untile);
    }
    const std::uint64_t source_pitch = std::uint64_t{source_pitch_blocks} * block_bytes;
    const std::uint64_t row_bytes = std::uint64_t{width} * block_bytes;
    // With a pitch of 32 blocks of 8 bytes, offset_x 4 and offset_y 2 move the source on by 2 *
    // 256 + 32 = 544 bytes.
    source += offset_y * source_pitch + std::uint64_t{offset_x} * block_bytes;
    if (source_pitch == row_bytes && destination_pitch == row_bytes) {
      // Rows back to back on both sides: one copy, which the swaps stream.
      texture_conversion::CopySwapBlock(endian, destination, source, row_bytes * height);
      return true;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
      texture_conversion::CopySwapBlock(endian, destination + row * destination_pitch,
                                        source + row * source_pitch, row_bytes);
    }
    return true;
  }
};

void ReportRingFull(GuestTexture& texture, std::uint64_t total) {
  // Such a texture can never fit, however empty the ring is, and would come back on every attempt.
  // A flag in its record limits it to one message without using the budget, which is left for
  // textures that might fit in another frame.
  if (total > kUploadRingSize) {
    if (texture.larger_than_ring_reported) return;
    texture.larger_than_ring_reported = true;
  } else if (!TakeBudget(ring_full_logs_left)) {
    return;
  }
  rex::corelog::Warning("Native renderer: upload ring full while uploading texture {:08X}",
                        texture.object);
}

// Mip levels 1 and up of a 2D or cube texture; false when one did not fit in the ring.
bool UploadMipLevels(GuestTexture& texture, const LevelCopy& copy, std::uint32_t faces,
                     ID3D12GraphicsCommandList* list, UploadRing& ring,
                     std::uint64_t& bytes_uploaded) {
  RenderContext& context = Context();
  const TextureInfo& info = texture.info;
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::GetResourceDesc(texture.resource.Get());
  for (std::uint32_t level = 1; level < texture.mip_levels; ++level) {
    std::uint32_t offset_x = 0;
    std::uint32_t offset_y = 0;
    // The offsets are the level's position, in blocks, inside the storage at the returned address,
    // and are passed on to the copy as the start of its rectangle.
    const std::uint32_t address = info.GetMipLocation(level, &offset_x, &offset_y, true);
    // Without an address, or without readable memory below, trying again would not help, so the
    // result is true and the texture is not kept dirty for it. False is reserved for a full ring,
    // where a later frame may have room.
    if (address == 0) return true;
    const TextureExtent guest = info.GetMipExtent(level, true);
    const TextureExtent host = info.GetMipExtent(level, false);
    // Faces lie back to back at their stored size, padding included: 32 blocks by 32 rows of 8
    // bytes put them 8192 bytes apart.
    const std::uint64_t face_stride =
        std::uint64_t{guest.row_pitch} * guest.rows_per_slice * copy.block_bytes;
    const std::uint8_t* source = LevelSource(texture, address, face_stride * faces);
    if (!source) return true;
    for (std::uint32_t face = 0; face < faces; ++face) {
      // Direct3D 12 numbers subresources through all levels of one face before the next: with 9
      // levels, level 3 of face 2 is 2 * 9 + 3 = 21.
      const std::uint32_t subresource = face * texture.mip_levels + level;
      D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
      UINT rows = 0;
      UINT64 total = 0;
      context.device->GetCopyableFootprints(&desc, subresource, 1, 0, &footprint, &rows, nullptr,
                                            &total);
      if (total == 0 || rows == 0) continue;
      // Each face of each level is placed separately, so when the ring fills up the copies already
      // recorded still stand.
      const std::optional<std::uint64_t> start =
          ring.Allocate(total, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
      if (!start) {
        if (TakeBudget(ring_full_logs_left)) {
          rex::corelog::Warning(
              "Native renderer: upload ring full while uploading mip {} of texture {:08X}", level,
              texture.object);
        }
        return false;
      }
      // Guest and host extents can differ, so the smaller one is copied, and never more rows than
      // the host footprint has.
      const std::uint32_t width = std::min(host.visible_width, guest.visible_width);
      const std::uint32_t height = std::min({rows, host.visible_height, guest.visible_height});
      if (!copy.Copy(ring.mapped + *start, footprint.Footprint.RowPitch,
                     source + face * face_stride, guest.row_pitch, offset_x, offset_y, width,
                     height)) {
        return true;
      }
      // The footprint was computed for offset 0; it now points at the bytes just written.
      footprint.Offset = *start;
      RecordTextureCopy(list, ring.resource.Get(), texture.resource.Get(), subresource, footprint);
      bytes_uploaded += total;
    }
  }
  return true;
}

// kMipsMissing means the base level can be drawn but the upload must be repeated. kFailed means
// the base level was not uploaded.
enum class UploadResult { kFailed, kComplete, kMipsMissing };

// The guest's own bytes into the host copy.
UploadResult UploadGuestTexture(GuestTexture& texture) {
  RenderContext& context = Context();
  // A host copy made for a replacement image is not used for the guest's bytes; it is released
  // before EnsureHostTexture runs.
  if (texture.replaced) ReleaseTextureHost(texture, true);
  if (!EnsureHostTexture(texture)) return UploadResult::kFailed;
  const TextureInfo& info = texture.info;
  const FormatInfo* format = info.format_info();
  // Later steps divide by the block size, so zero has to stop here.
  if (!format || format->bytes_per_block() == 0) return UploadResult::kFailed;
  const LevelCopy copy = {info, format, format->bytes_per_block()};
  const std::uint32_t block_bytes = copy.block_bytes;

  const TextureExtent guest = info.GetMipExtent(0, true);
  const TextureExtent host = info.GetMipExtent(0, false);
  const std::uint64_t row_bytes = std::uint64_t{host.row_pitch} * block_bytes;
  // Direct3D 12 wants buffer rows 256 bytes apart: 100 blocks of 4 bytes take 400 bytes and get a
  // pitch of 512.
  const std::uint64_t ring_pitch = AlignUp(row_bytes, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
  const std::uint32_t layers = texture.array_or_3d ? std::max(1u, texture.layers) : 1;
  // Each face starts where a copy may be placed.
  const std::uint64_t face_bytes =
      AlignUp(ring_pitch * host.visible_height * layers, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
  const std::uint32_t faces = texture.cube ? 6 : 1;
  // With a pitch of 256 and 25 rows a face has 6400 bytes, rounded up to 6656, and a cube takes
  // 39936. The whole base level is one allocation, so it fits completely or not at all.
  const std::uint64_t total = face_bytes * faces;

  const std::uint8_t* source = LevelSource(texture, info.base_address, info.base_size);
  if (!source) return UploadResult::kFailed;
  // Watched before a byte is read: a write during the copy marks the texture again.
  ArmPageWatch(texture);
  UploadRing& ring = context.slots[context.current_slot].upload_ring;
  const std::optional<std::uint64_t> start =
      ring.Allocate(total, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
  if (!start) {
    ReportRingFull(texture, total);
    return UploadResult::kFailed;
  }

  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  // Stored rows, not visible ones: this is the distance between faces or stacked layers in guest
  // memory.
  const std::uint64_t guest_slice_bytes =
      std::uint64_t{guest.row_pitch} * guest.rows_per_slice * block_bytes;
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
  footprint.Footprint.Format = static_cast<DXGI_FORMAT>(texture.host_format);
  // Whole blocks, as the host texture has them.
  footprint.Footprint.Width =
      static_cast<UINT>(AlignUp(std::max(texture.width, format->block_width), format->block_width));
  // A BC1 texture 10 texels high gives 12 here, and one 2 texels high gives 4.
  footprint.Footprint.Height = static_cast<UINT>(
      AlignUp(std::max(texture.height, format->block_height), format->block_height));
  footprint.Footprint.Depth = layers;
  footprint.Footprint.RowPitch = static_cast<UINT>(ring_pitch);
  footprint.Offset = *start;
  std::uint8_t* ring_base = ring.mapped + *start;
  // Recorded only after the ring has room, so the failures above leave the host copy's state
  // alone.
  RecordTransition(texture, list, D3D12_RESOURCE_STATE_COPY_DEST);

  if (texture.array_or_3d) {
    for (std::uint32_t layer = 0; layer < layers; ++layer) {
      // All layers go into one footprint with a depth, whose slices follow each other without the
      // 512-byte alignment that cube faces get.
      std::uint8_t* destination = ring_base + layer * ring_pitch * host.visible_height;
      // Stacked layers are separate 2D surfaces, so each is copied like a plain level. In a tiled
      // 3D texture the tiling also runs through the depth, so the loop below works out an address
      // for each block.
      if (texture.stacked) {
        if (!copy.Copy(destination, ring_pitch, source + layer * guest_slice_bytes, guest.row_pitch,
                       0, 0, guest.visible_width, guest.visible_height)) {
          return UploadResult::kFailed;
        }
        continue;
      }
      // Exact because block sizes are powers of two: 8 bytes give 3.
      const std::uint32_t block_bytes_log2 = std::countr_zero(block_bytes);
      for (std::uint32_t y = 0; y < guest.visible_height; ++y) {
        for (std::uint32_t x = 0; x < guest.visible_width; ++x) {
          // The linear case in numbers: layer 1, y 2, x 3 with 32 rows per slice, a pitch of 32
          // and 4-byte blocks is ((32 + 2) * 32 + 3) * 4 = 4364.
          const std::uint64_t offset =
              info.is_tiled
                  ? rex::graphics::texture_util::GetTiledOffset3D(
                        x, y, layer, guest.row_pitch, guest.rows_per_slice, block_bytes_log2)
                  : ((std::uint64_t{layer} * guest.rows_per_slice + y) * guest.row_pitch + x) *
                        block_bytes;
          // One block at a time, since neighbours in a row need not be neighbours in tiled memory.
          texture_conversion::CopySwapBlock(info.endianness,
                                            destination + y * ring_pitch + x * block_bytes,
                                            source + offset, block_bytes);
        }
      }
    }
    RecordTextureCopy(list, ring.resource.Get(), texture.resource.Get(), 0, footprint);
    RecordTransition(texture, list, kSampledTextureState);
    ++CurrentFrameCounters().texture_uploads;
    return UploadResult::kComplete;
  }

  std::uint64_t bytes_uploaded = 0;
  for (std::uint32_t face = 0; face < faces; ++face) {
    if (!copy.Copy(ring_base + face * face_bytes, ring_pitch, source + face * guest_slice_bytes,
                   guest.row_pitch, 0, 0, guest.visible_width, guest.visible_height)) {
      return UploadResult::kFailed;
    }
    // The same footprint serves every face; only its offset moves, in the aligned steps that
    // placement requires.
    footprint.Offset = *start + face * face_bytes;
    RecordTextureCopy(list, ring.resource.Get(), texture.resource.Get(),
                      face * std::max(1u, texture.mip_levels), footprint);
  }
  bytes_uploaded += total;
  // Mips come after all base faces, so a ring that fills up here costs detail levels and not the
  // base.
  const bool mips_complete =
      texture.mip_levels < 2 || UploadMipLevels(texture, copy, faces, list, ring, bytes_uploaded);
  // Also needed when mips are missing, because the texture is still drawn in this frame.
  RecordTransition(texture, list, kSampledTextureState);
  FrameCounters& counters = CurrentFrameCounters();
  ++counters.texture_uploads;
  counters.bytes_uploaded += bytes_uploaded;
  return mips_complete ? UploadResult::kComplete : UploadResult::kMipsMissing;
}

}  // namespace

bool UploadTexture(GuestTexture& texture) {
  RenderContext& context = Context();
  // The dirty flag is left as it was, so the upload is still due once a frame is open.
  if (!context.ready || !context.frame_open) return false;
  // Cleared before a byte of the texture is read, so that an unlock during the upload keeps it.
  texture.dirty = false;
  const UploadResult result =
      UploadReplacement(texture) ? UploadResult::kComplete : UploadGuestTexture(texture);
  // The flag is only ever raised here, never cleared, so a mark set by another thread during the
  // upload survives a complete result.
  if (result != UploadResult::kComplete) texture.dirty = true;
  return result != UploadResult::kFailed;
}

}  // namespace tw::native
