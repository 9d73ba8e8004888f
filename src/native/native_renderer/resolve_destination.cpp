/*
 * Makes a guest texture writable by a resolve and hands back the render-target view to draw
 * through. PrepareResolveDestination first checks, with the texture untouched, that the
 * descriptors can be had; then it drops or keeps the host copy, has EnsureHostTexture supply a
 * missing one, and ends in LayerTargetView for layered textures or EnsureResolveRtv for flat ones.
 * The views are stored by index in the texture's record and reused by later resolves. Recreated
 * copies are counted per guest address under a separate mutex.
 */
#include "resolve_destination.h"

#include <mutex>

#include "../message_budget.h"
#include "deferred_release.h"
#include "health_messages.h"
#include "host_texture.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "resolve_plan.h"
#include "rex/core_log.h"
#include "texture_formats.h"

namespace tw::native {
namespace {

// Direct3D 12 cannot render into block-compressed formats, so neither a blit nor a target view is
// possible for these.
bool IsBlockCompressed(std::uint32_t dxgi_format) {
  return dxgi_format == DXGI_FORMAT_BC1_UNORM || dxgi_format == DXGI_FORMAT_BC2_UNORM ||
         dxgi_format == DXGI_FORMAT_BC3_UNORM;
}

bool Layered(const GuestTexture& texture) { return texture.cube || texture.layers >= 2; }
// A cube has six faces whatever its layers field holds.
std::uint32_t LayerCount(const GuestTexture& texture) { return texture.cube ? 6 : texture.layers; }

void WarnNoTargetView(const GuestTexture& texture) {
  if (!TakeBudget(WarningBudget())) return;
  rex::corelog::Warning("Native renderer: resolve destination {:08X} has no host RTV (format {})",
                        texture.object, texture.host_format);
}

// Whether the heap can hand out an index now. The index taken is given straight back; being
// the last freed, it is the one the next allocation returns.
bool CanAllocate(DescriptorHeap& heap) {
  const std::uint32_t index = heap.Allocate();
  if (index == kNoDescriptor) return false;
  heap.Free(index);
  return true;
}

// Has to run before the old copy is released, since the message reports the multiplier it had. The
// window counter rises on each call, while the warning comes at most once per address.
void CountAndReportRecreation(const GuestTexture& texture, std::uint32_t wanted_scale) {
  ++WindowCounters().recreated;
  RecreationRecord record;
  bool warn = false;
  {
    RecreationRecords& records = ResolveRecreations();
    std::lock_guard lock(records.mutex);
    // An address seen for the first time gets a fresh record here, with no frame and no window
    // yet.
    RecreationRecord& stored = records.by_address[texture.object];
    warn = CountRecreation(stored, RendererFrameNumber().load());
    // Copied out so that the message can be written after the mutex is released.
    record = stored;
  }
  if (!warn) return;
  rex::corelog::Warning(
      "Native renderer health: resolve destination {:08X} {}x{} recreated {} times in one frame / "
      "{} in 60 frames (had scale {}x, wants {}x): its content is lost every time - a bug, please "
      "attach this log",
      texture.object, texture.width, texture.height, record.in_frame, record.in_window,
      texture.host_scale, wanted_scale);
}

// The first resolve samples one level of the copy, with the resolve target's component
// mapping. With the view heap full the old view stays: the GPU may still read it.
void RebuildSingleLevelView(RenderContext& context, GuestTexture& texture) {
  // A new slot is taken instead of overwriting the old one, which recorded or running GPU work may
  // still use.
  const std::uint32_t index = context.view_heap.Allocate();
  if (index == kNoDescriptor) return;
  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = static_cast<DXGI_FORMAT>(texture.host_format);
  view.Shader4ComponentMapping = TextureComponentMapping(texture);
  if (HostVolume(texture)) {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
    // Starts at mip 0 and covers one level, with no minimum level clamp.
    view.Texture3D = {0, 1, 0.0f};
  } else {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D = {0, 1, 0, 0.0f};
  }
  WriteShaderView(context.device.Get(), context.view_heap, texture.resource.Get(), &view, index);
  // The old slot is given up with a delay and the record moves to the new one at once, so later
  // draws pick up the one-level view.
  DeferViewRelease(texture.view_index);
  texture.view_index = index;
}

// The view of one face or slice of a cube, array or volume destination.
std::optional<D3D12_CPU_DESCRIPTOR_HANDLE> LayerTargetView(RenderContext& context,
                                                           GuestTexture& texture,
                                                           std::uint32_t layer) {
  // Only grows the list: existing indices stay, and new entries are marked as having no view.
  if (texture.extra_view_indices.size() < LayerCount(texture)) {
    texture.extra_view_indices.resize(LayerCount(texture), kNoDescriptor);
  }
  // A reference, so the allocation is stored in the record directly. A failed one stores
  // kNoDescriptor again, and the next resolve retries.
  std::uint32_t& index = texture.extra_view_indices[layer];
  if (index == kNoDescriptor) {
    index = context.rtv_heap.Allocate();
    if (index == kNoDescriptor) return std::nullopt;
    D3D12_RENDER_TARGET_VIEW_DESC view = {};
    view.Format = static_cast<DXGI_FORMAT>(texture.host_format);
    if (HostVolume(texture)) {
      view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
      // Mip 0, first depth slice, one slice: layer 5 gives {0, 5, 1}.
      view.Texture3D = {0, layer, 1};
    } else {
      // Render-target views have no cube type, so a cube face is addressed as an array slice: face
      // 3 gives {0, 3, 1, 0}.
      view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
      view.Texture2DArray = {0, layer, 1, 0};
    }
    context.device->CreateRenderTargetView(texture.resource.Get(), &view,
                                           context.rtv_heap.CpuHandle(index));
  }
  return context.rtv_heap.CpuHandle(index);
}

}  // namespace

bool EnsureResolveRtv(GuestTexture& texture) {
  if (texture.second_view_index != kNoDescriptor) return true;
  if (!texture.resource || Layered(texture) || IsBlockCompressed(texture.host_format)) {
    return false;
  }
  RenderContext& context = Context();
  const std::uint32_t index = context.rtv_heap.Allocate();
  if (index == kNoDescriptor) {
    HeapFull("render target view");
    return false;
  }
  context.device->CreateRenderTargetView(texture.resource.Get(), nullptr,
                                         context.rtv_heap.CpuHandle(index));
  texture.second_view_index = index;
  return true;
}

std::optional<D3D12_CPU_DESCRIPTOR_HANDLE> PrepareResolveDestination(GuestTexture& texture,
                                                                     std::uint32_t slice) {
  RenderContext& context = Context();
  if (texture.host_format == 0 || IsBlockCompressed(texture.host_format)) {
    WarnNoTargetView(texture);
    return std::nullopt;
  }
  const bool layered = Layered(texture);
  // For a cube, slice 4 stays 4 and slice 6 falls back to 0. A flat texture uses layer 0 whatever
  // the guest passed.
  const std::uint32_t layer = layered && slice < LayerCount(texture) ? slice : 0;
  const bool has_target_view = layered ? layer < texture.extra_view_indices.size() &&
                                             texture.extra_view_indices[layer] != kNoDescriptor
                                       : texture.second_view_index != kNoDescriptor;
  const std::uint32_t wanted_scale =
      WantedResolveScale(texture.width, texture.height, HostVolume(texture), context.scale);
  // Also false when there is no host copy yet, so the shader view check below covers the first
  // creation as well as a remake.
  const bool keeps_copy = texture.resource && !texture.replaced && texture.mip_levels == 1 &&
                          texture.host_scale == wanted_scale;
  // Nothing of the destination changes unless the copy can be made: its target view, and the
  // shader view of a copy that has to be made (the views given up meanwhile come back only
  // after the fence).
  if (!has_target_view && !CanAllocate(context.rtv_heap)) {
    if (!layered) HeapFull("render target view");
    return std::nullopt;
  }
  if (!keeps_copy && !CanAllocate(context.view_heap)) {
    HeapFull("shader view");
    return std::nullopt;
  }

  if (texture.replaced) ReleaseTextureHost(texture, true);
  const bool first_resolve = !texture.resolve_target;
  texture.resolve_target = true;
  // The content now comes from the GPU; left dirty, the texture would still be due for an upload
  // from guest memory.
  texture.dirty = false;
  if (texture.resource && !keeps_copy) {
    CountAndReportRecreation(texture, wanted_scale);
    ReleaseTextureHost(texture, true);
  } else if (first_resolve && texture.resource && texture.view_index != kNoDescriptor &&
             !texture.cube && (texture.layers < 2 || texture.array_or_3d)) {
    // Reached only for a copy that survives its first resolve; later resolves find resolve_target
    // already set and keep this view.
    RebuildSingleLevelView(context, texture);
  }
  if (!EnsureHostTexture(texture)) {
    // A failure on a later resolve leaves both flags alone, so the texture remains a resolve
    // target.
    if (first_resolve) {
      // Nothing was resolved into it: it stays an ordinary texture, uploaded from guest memory.
      texture.resolve_target = false;
      texture.dirty = true;
    }
    WarnNoTargetView(texture);
    return std::nullopt;
  }
  if (layered) return LayerTargetView(context, texture, layer);
  if (!EnsureResolveRtv(texture)) {
    WarnNoTargetView(texture);
    return std::nullopt;
  }
  return context.rtv_heap.CpuHandle(texture.second_view_index);
}

}  // namespace tw::native
