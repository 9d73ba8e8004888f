#include "surface_host.h"

#include <fmt/format.h>

#include "debug_name.h"
#include "guest_records.h"
#include "health_messages.h"
#include "render_context.h"

namespace tw::native {
namespace {

DescriptorHeap& TargetHeap(RenderContext& context, const GuestSurface& surface) {
  return surface.depth ? context.dsv_heap : context.rtv_heap;
}

void GiveBackViews(RenderContext& context, GuestSurface& surface) {
  TargetHeap(context, surface).Free(surface.target_view);
  context.view_heap.Free(surface.shader_view);
  surface.target_view = kNoDescriptor;
  surface.shader_view = kNoDescriptor;
}

// The indices are new and no GPU work names them yet, so a failure gives them back at once.
bool TakeViewIndices(RenderContext& context, GuestSurface& surface) {
  surface.target_view = TargetHeap(context, surface).Allocate();
  surface.shader_view = context.view_heap.Allocate();
  if (surface.target_view != kNoDescriptor && surface.shader_view != kNoDescriptor) return true;
  if (surface.target_view == kNoDescriptor) {
    HeapFull(surface.depth ? "depth stencil view" : "render target view");
  } else {
    HeapFull("shader view");
  }
  GiveBackViews(context, surface);
  return false;
}

HRESULT CreateTexture(RenderContext& context, GuestSurface& surface) {
  const SurfaceTextureDesc desc = DescribeSurfaceTexture(surface, surface.scale);
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  return context.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc.resource,
                                                 desc.initial_state, &desc.clear,
                                                 IID_ID3D12Resource, &surface.resource);
}

void CreateViews(RenderContext& context, GuestSurface& surface) {
  ID3D12Device* device = context.device.Get();
  ID3D12Resource* texture = surface.resource.Get();
  if (!surface.depth) {
    device->CreateRenderTargetView(texture, nullptr,
                                   context.rtv_heap.CpuHandle(surface.target_view));
    WriteShaderView(device, context.view_heap, texture, nullptr, surface.shader_view);
    return;
  }
  const SurfaceFormats formats = SurfaceFormatsOf(surface);
  D3D12_DEPTH_STENCIL_VIEW_DESC depth = {};
  depth.Format = formats.target_view;
  depth.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  device->CreateDepthStencilView(texture, &depth, context.dsv_heap.CpuHandle(surface.target_view));
  D3D12_SHADER_RESOURCE_VIEW_DESC shader = {};
  shader.Format = formats.shader_view;
  shader.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  shader.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  shader.Texture2D.MipLevels = 1;
  WriteShaderView(device, context.view_heap, texture, &shader, surface.shader_view);
}

}  // namespace

SurfaceFormats SurfaceFormatsOf(const GuestSurface& surface) {
  const auto format = static_cast<DXGI_FORMAT>(surface.host_format);
  switch (format) {
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
      return {DXGI_FORMAT_R24G8_TYPELESS, format, DXGI_FORMAT_R24_UNORM_X8_TYPELESS};
    case DXGI_FORMAT_D32_FLOAT:
      return {DXGI_FORMAT_R32_TYPELESS, format, DXGI_FORMAT_R32_FLOAT};
    default:
      return {format, format, format};
  }
}

SurfaceTextureDesc DescribeSurfaceTexture(const GuestSurface& surface, std::uint32_t scale) {
  const SurfaceFormats formats = SurfaceFormatsOf(surface);
  SurfaceTextureDesc desc = {};
  D3D12_RESOURCE_DESC& resource = desc.resource;
  resource.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  resource.Width = std::uint64_t{surface.width} * scale;
  resource.Height = surface.height * scale;
  resource.DepthOrArraySize = 1;
  resource.MipLevels = 1;
  resource.Format = formats.texture;
  resource.SampleDesc.Count = 1;
  // The clear value names the typed format: Windows' runtime rejects a typeless one.
  desc.clear.Format = formats.target_view;
  if (surface.depth) {
    resource.Flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    desc.clear.DepthStencil = {1.0f, 0};
    desc.initial_state = D3D12_RESOURCE_STATE_DEPTH_WRITE;
  } else {
    resource.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    desc.initial_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  }
  return desc;
}

std::uint32_t SurfaceScale(const GuestSurface& surface, std::uint32_t context_scale) {
  return surface.width >= kMinScaledSurfaceSide && surface.height >= kMinScaledSurfaceSide
             ? context_scale
             : 1;
}

bool EnsureSurfaceHost(RenderContext& context, GuestSurface& surface) {
  if (surface.resource) return true;
  if (!TakeViewIndices(context, surface)) return false;
  surface.scale = SurfaceScale(surface, context.scale);
  HRESULT result = CreateTexture(context, surface);
  if (FAILED(result)) {
    const bool retrying = surface.scale > 1;
    HealthCreateFailed("surface", surface.address, false, surface.width, surface.height, 1,
                       surface.width * surface.scale, surface.height * surface.scale,
                       surface.guest_format, result, retrying);
    if (retrying) {
      surface.resource.Reset();
      surface.scale = 1;
      result = CreateTexture(context, surface);
    }
    if (FAILED(result)) {
      surface.resource.Reset();
      GiveBackViews(context, surface);
      return false;
    }
  }
  surface.state = DescribeSurfaceTexture(surface, surface.scale).initial_state;
  SetDebugName(surface.resource.Get(),
               fmt::format("surface {:08X} {}x{} x{} fmt {:08X}", surface.address, surface.width,
                           surface.height, surface.scale, surface.guest_format));
  CreateViews(context, surface);
  return true;
}

}  // namespace tw::native
