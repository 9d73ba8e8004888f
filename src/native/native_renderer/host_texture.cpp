/*
 * Creates, describes and releases the Direct3D 12 copy of a guest texture record.
 * EnsureHostTexture reserves a shader view index, chooses a multiplier, creates the texture as a
 * copy destination and writes its view; on failure it gives the index back. It uploads no texels
 * itself. ReleaseTextureHost takes the copy away again and defers whatever the GPU may still read.
 * Both use the device and descriptor heaps of the shared render context.
 */
#include "host_texture.h"

#include <fmt/format.h>

#include <algorithm>

#include "debug_name.h"
#include "deferred_release.h"
#include "health_messages.h"
#include "page_watch.h"
#include "render_context.h"
#include "rex/graphics/format_info.h"
#include "texture_formats.h"

namespace tw::native {
namespace {

// Direct3D 12 allows 2048 texels per side of a 3D texture: a volume resolve target keeps a
// multiplier that stays within it.
constexpr std::uint32_t k3dSideLimit = 2048;
// Resolve targets smaller than this along a side (shadow and lookup targets) stay at 1x.
constexpr std::uint32_t kMinScaledSide = 128;

// Decides in HostDescription whether the texture may be a render target. Direct3D 12 refuses that
// flag for block-compressed formats, so a new one used as a host format must be added here.
bool IsBlockCompressed(std::uint32_t dxgi_format) {
  return dxgi_format == DXGI_FORMAT_BC1_UNORM || dxgi_format == DXGI_FORMAT_BC2_UNORM ||
         dxgi_format == DXGI_FORMAT_BC3_UNORM;
}

// Rounds up by integer division: 130 at alignment 4 gives 133 / 4 = 33 blocks, so 132. The
// alignment must not be 0.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The multiplier of the record's host copy: resolve targets at the context's scale (a volume
// one capped to the 3D side limit, which is reported), every other texture at 1x.
std::uint32_t ChooseScale(GuestTexture& texture, std::uint32_t context_scale) {
  if (!texture.resolve_target) return 1;
  const std::uint32_t wanted =
      texture.width >= kMinScaledSide && texture.height >= kMinScaledSide ? context_scale : 1;
  if (!HostVolume(texture)) return wanted;
  // Depth plays no part, because HostDescription multiplies only width and height.
  const std::uint32_t side = std::max(texture.width, texture.height);
  // A side of 900 with 4x wanted gives 3600, then 2700, then 1800, which fits, so 2x is kept. The
  // loop ends at 1x even when the side alone is over the limit.
  std::uint32_t kept = wanted;
  while (kept >= 2 && std::uint64_t{kept} * side > k3dSideLimit) --kept;
  if (kept < wanted) {
    HealthScaleCapped(texture.object, texture.width, texture.height, texture.layers, kept, wanted);
  }
  return kept;
}

// The host texture's description at the multiplier. A block-compressed texture is made of whole
// 4 × 4 blocks (Direct3D 12 rejects a top level that is not), so its size is rounded up.
D3D12_RESOURCE_DESC HostDescription(const GuestTexture& texture, std::uint32_t scale) {
  const rex::graphics::FormatInfo* format = texture.info.format_info();
  const std::uint32_t block_width = format ? format->block_width : 1;
  const std::uint32_t block_height = format ? format->block_height : 1;
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension =
      HostVolume(texture) ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  // Rounded to whole blocks before the multiplication, so the scaled size is still a multiple of
  // the block size.
  desc.Width = std::uint64_t{AlignUp(texture.width, block_width)} * scale;
  desc.Height = AlignUp(texture.height, block_height) * scale;
  // One field serves as depth for a volume and as slice count otherwise; a cube has its six faces
  // whatever layers says. The clamp turns 0 layers into 1 and keeps the value within 16 bits.
  desc.DepthOrArraySize =
      static_cast<UINT16>(texture.cube ? 6 : std::clamp<std::uint32_t>(texture.layers, 1, 0xFFFF));
  desc.MipLevels = static_cast<UINT16>(std::max(1u, texture.mip_levels));
  desc.Format = static_cast<DXGI_FORMAT>(texture.host_format);
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = IsBlockCompressed(texture.host_format) ? D3D12_RESOURCE_FLAG_NONE
                                                      : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  return desc;
}

HRESULT CreateTexture(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc,
                      ComPtr<ID3D12Resource>& texture) {
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  const HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                         D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                         IID_ID3D12Resource, &texture);
  // EnsureHostTexture takes a non-null resource as a finished host copy, so a failure must leave
  // the pointer empty.
  if (FAILED(result)) texture.Reset();
  return result;
}

void ReportCreateFailed(const GuestTexture& texture, const D3D12_RESOURCE_DESC& desc,
                        HRESULT result, bool retrying) {
  HealthCreateFailed("texture", texture.object, HostVolume(texture), texture.width, texture.height,
                     desc.DepthOrArraySize, static_cast<std::uint32_t>(desc.Width), desc.Height,
                     desc.Format, result, retrying);
}

// The view must agree with the resource that HostDescription describes, so both ask HostVolume.
// Cube and plain 2D views show all mip levels, while volume and array views show just the top one.
D3D12_SHADER_RESOURCE_VIEW_DESC ViewDescription(const GuestTexture& texture) {
  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = static_cast<DXGI_FORMAT>(texture.host_format);
  view.Shader4ComponentMapping = TextureComponentMapping(texture);
  const UINT levels = std::max(1u, texture.mip_levels);
  if (texture.cube) {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
    view.TextureCube = {0, levels, 0.0f};
  } else if (HostVolume(texture)) {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
    view.Texture3D = {0, 1, 0.0f};
  } else if (texture.layers < 2) {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D = {0, levels, 0, 0.0f};
  } else {
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
    view.Texture2DArray = {0, 1, 0, texture.layers, 0, 0.0f};
  }
  return view;
}

}  // namespace

bool EnsureHostTexture(GuestTexture& texture) {
  if (texture.resource) return true;
  if (!texture.prepared || texture.host_format == 0 || texture.width == 0 || texture.height == 0) {
    return false;
  }
  RenderContext& context = Context();
  if (!context.ready) return false;
  // The index comes first, so that a full heap costs no texture.
  const std::uint32_t index = context.view_heap.Allocate();
  if (index == kNoDescriptor) {
    HeapFull("shader view");
    return false;
  }
  ID3D12Device* device = context.device.Get();
  texture.host_scale = ChooseScale(texture, context.scale);
  // Must come before HostDescription and ViewDescription, which both read mip_levels.
  if (texture.resolve_target) texture.mip_levels = 1;
  D3D12_RESOURCE_DESC desc = HostDescription(texture, texture.host_scale);
  HRESULT result = CreateTexture(device, desc, texture.resource);
  if (FAILED(result)) {
    // Only a scaled texture gets a second attempt. A 1280x720 target at 2x first asks for
    // 2560x1440, then for 1280x720, and host_scale is set back to 1 to match what is created.
    const bool retrying = texture.host_scale > 1;
    ReportCreateFailed(texture, desc, result, retrying);
    if (retrying) {
      texture.host_scale = 1;
      desc = HostDescription(texture, 1);
      result = CreateTexture(device, desc, texture.resource);
    }
    if (FAILED(result)) {
      // No view has been written at this index and no command list can refer to it, so it is freed
      // at once instead of deferred.
      context.view_heap.Free(index);
      return false;
    }
  }
  // Must match the initial state passed in CreateTexture, since a later barrier has to name the
  // state the resource is really in.
  texture.state = D3D12_RESOURCE_STATE_COPY_DEST;
  SetDebugName(texture.resource.Get(),
               fmt::format("texture {:08X} {}x{} x{} dxgi {}{}", texture.object, texture.width,
                           texture.height, texture.host_scale, texture.host_format,
                           texture.resolve_target ? " resolve" : ""));
  texture.view_index = index;
  const D3D12_SHADER_RESOURCE_VIEW_DESC view = ViewDescription(texture);
  WriteShaderView(device, context.view_heap, texture.resource.Get(), &view, index);
  return true;
}

// Clears the host side of the record but leaves its guest description and the dirty flag as they
// are. The watched flag is cleared even when unwatch is false.
void ReleaseTextureHost(GuestTexture& texture, bool unwatch) {
  if (unwatch) PageWatches().Remove(&texture);
  RenderContext& context = Context();
  // The GPU reads shader views and texels while a command list runs, so the view index and the
  // resource both go through deferred release.
  DeferViewRelease(texture.view_index);
  // Render-target views are read when a command list records them, not when it runs.
  context.rtv_heap.Free(texture.second_view_index);
  for (const std::uint32_t index : texture.extra_view_indices) context.rtv_heap.Free(index);
  texture.extra_view_indices.clear();
  // Forgetting the indices keeps a second release from freeing slots that may by then belong to
  // another texture.
  texture.view_index = kNoDescriptor;
  texture.second_view_index = kNoDescriptor;
  DeferResourceRelease(texture.resource);
  texture.state = 0;
  texture.watched = false;
  texture.replaced = false;
  texture.replacement_key = 0;
}

}  // namespace tw::native
