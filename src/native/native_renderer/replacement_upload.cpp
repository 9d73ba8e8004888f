/*
 * Replaces a texture's host copy with the image found for its guest data. A texture that already
 * holds the image for the same key just has its page watch armed again. Otherwise the old host
 * copy is released, a shader view index and a new RGBA8 texture are obtained, and the mip levels
 * go through the current slot's upload ring into copies on the frame's command list. The texture
 * record takes over the new resource once all copies are recorded, then gets its view, its barrier
 * to the sampled state and its page watch. Each failure on the way gives back what was taken and
 * returns false.
 */
#include "replacement_upload.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include "../message_budget.h"
#include "debug_name.h"
#include "deferred_release.h"
#include "guest_memory.h"
#include "health_messages.h"
#include "host_texture.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "replacement_lookup.h"
#include "rex/core_log.h"
#include "texture_copy.h"
#include "texture_formats.h"
#include "texture_watch.h"

namespace tw::native {
namespace {

using rex::ui::d3d12::Transition;

// Bytes per texel of the R8G8B8A8 format used for both the resource and its view; the row copies
// depend on the three agreeing.
constexpr std::uint32_t kTexelBytes = 4;
// Failed creations and ring-full messages of replacements, for the process.
MessageBudget creation_logs_left{16};
MessageBudget ring_full_logs_left{16};

// Tested on the record's own flags before the lookup, which would otherwise read and key the whole
// base level.
bool CanBeReplaced(const GuestTexture& texture) {
  return texture.prepared && !texture.cube && !texture.array_or_3d && texture.layers <= 1 &&
         !texture.resolve_target;
}

// The image as a new RGBA8 texture of its size in the copy-destination state; null after a
// budgeted error.
ComPtr<ID3D12Resource> CreateReplacementTexture(ID3D12Device* device, std::uint64_t key,
                                                const texrep::Replacement& image,
                                                std::uint32_t levels) {
  // Starting in the copy-destination state lets the level copies be recorded without a barrier
  // before them.
  const D3D12_HEAP_PROPERTIES heap = rex::ui::d3d12::HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::TextureDesc(
      D3D12_RESOURCE_DIMENSION_TEXTURE2D, image.width, image.height, 1, static_cast<UINT16>(levels),
      DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> texture;
  if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                             D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                             IID_ID3D12Resource, &texture))) {
    texture.Reset();
    if (TakeBudget(creation_logs_left)) {
      rex::corelog::Error("Native renderer: replacement {:016X} ({}x{}) host creation failed", key,
                          image.width, image.height);
    }
  }
  return texture;
}

// Copies the image's levels through the ring into the texture; false after a budgeted warning
// when the ring has no room for one.
bool RecordLevels(RenderContext& context, ID3D12Resource* texture, std::uint64_t key,
                  const texrep::Replacement& image, std::uint32_t levels) {
  UploadRing& ring = context.slots[context.current_slot].upload_ring;
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::GetResourceDesc(texture);
  for (std::uint32_t level = 0; level < levels; ++level) {
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT64 total = 0;
    // Asked for one level at base offset 0, so the footprint describes that level alone; its
    // offset is filled in once the ring has given a place.
    context.device->GetCopyableFootprints(&desc, level, 1, 0, &footprint, nullptr, nullptr, &total);
    const std::optional<std::uint64_t> start =
        ring.Allocate(total, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
    if (!start) {
      if (TakeBudget(ring_full_logs_left)) {
        rex::corelog::Warning(
            "Native renderer: upload ring full while uploading replacement {:016X}", key);
      }
      return false;
    }
    // Halves per level and stops at 1: a 512x128 image has 2x1 texels at level 8 and 1x1 at level
    // 9, where the plain shift would give a height of 0.
    const std::uint32_t width = std::max(1u, image.width >> level);
    const std::uint32_t height = std::max(1u, image.height >> level);
    const std::size_t row_bytes = std::size_t{width} * kTexelBytes;
    const std::uint8_t* rows = image.levels[level].data();
    // Rows are copied singly because D3D12 aligns the row pitch to 256 bytes and the image's rows
    // are packed. A level 100 texels wide has 400 bytes a row, placed 512 apart in the ring.
    for (std::uint32_t row = 0; row < height; ++row) {
      std::memcpy(ring.mapped + *start + std::uint64_t{row} * footprint.Footprint.RowPitch,
                  rows + row * row_bytes, row_bytes);
    }
    footprint.Offset = *start;
    RecordTextureCopy(list, ring.resource.Get(), texture, level, footprint);
    CurrentFrameCounters().bytes_uploaded += total;
  }
  return true;
}

}  // namespace

// A false before the old host copy is released leaves the record as it was; a false after it means
// that copy has already been given up.
bool UploadReplacement(GuestTexture& texture) {
  if (!CanBeReplaced(texture)) return false;
  const rex::graphics::xenos::xe_gpu_texture_fetch_t& words = texture.fetch;
  const std::array<std::uint32_t, 6> fetch = {words.dword_0, words.dword_1, words.dword_2,
                                              words.dword_3, words.dword_4, words.dword_5};
  const std::optional<ReplacementMatch> match =
      FindTextureReplacement(fetch, texture.info, UploadSourceRange);
  if (!match) return false;
  // The key is computed from the current guest data, so an equal key means the image on the host
  // still fits and no copy is needed.
  if (texture.replaced && texture.replacement_key == match->key && texture.resource) {
    ArmPageWatch(texture);
    return true;
  }
  // Reached with a copy of the guest's own bytes or with an image for another key; either has to
  // go before the record takes a new resource.
  if (texture.resource) ReleaseTextureHost(texture, true);

  RenderContext& context = Context();
  const texrep::Replacement& image = *match->image;
  // No more levels than the guest texture declares and no more than the image has: with
  // mip_max_level 3, an image of 9 levels gives 4 and one of 2 levels gives 2.
  const std::uint32_t levels = std::max<std::uint32_t>(
      1, std::min<std::size_t>(texture.info.mip_max_level + 1, image.levels.size()));
  // The view index comes first, so that a full heap costs no texture and no ring space.
  const std::uint32_t view_index = context.view_heap.Allocate();
  if (view_index == kNoDescriptor) {
    HeapFull("shader view");
    return false;
  }
  ComPtr<ID3D12Resource> resource =
      CreateReplacementTexture(context.device.Get(), match->key, image, levels);
  if (!resource) {
    // No view has been written at this index yet, so it can be freed at once.
    context.view_heap.Free(view_index);
    return false;
  }
  SetDebugName(resource.Get(),
               fmt::format("replacement {:016X} for texture {:08X}", match->key, texture.object));
  if (!RecordLevels(context, resource.Get(), match->key, image, levels)) {
    // Copies into it may already be recorded.
    DeferResourceRelease(resource);
    context.view_heap.Free(view_index);
    return false;
  }
  // Nothing after this point returns false, so the record is not left half changed.
  texture.resource = std::move(resource);
  texture.state = D3D12_RESOURCE_STATE_COPY_DEST;
  texture.host_scale = 1;
  texture.view_index = view_index;

  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.Shader4ComponentMapping = TextureComponentMapping(texture);
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  // First mip 0, all the levels created, plane 0, no minimum LOD clamp.
  view.Texture2D = {0, levels, 0, 0.0f};
  WriteShaderView(context.device.Get(), context.view_heap, texture.resource.Get(), &view,
                  view_index);
  // Has to follow the copies in the command list and come before any draw that samples the
  // texture; the recorded state is updated with it so that later barriers start from the right
  // one.
  const D3D12_RESOURCE_BARRIER barrier =
      Transition(texture.resource.Get(), D3D12_RESOURCE_STATE_COPY_DEST, kSampledTextureState);
  context.frame_list->ResourceBarrier(1, &barrier);
  texture.state = kSampledTextureState;
  texture.replaced = true;
  texture.replacement_key = match->key;
  ++CurrentFrameCounters().texture_uploads;
  ArmPageWatch(texture);
  return true;
}

}  // namespace tw::native
