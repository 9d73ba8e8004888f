// The host resources of the game's render-target and depth surfaces: a texture at the internal
// resolution scale with its render-target (or depth-stencil) view and its shader view, made when
// a draw or clear first needs the surface.
#pragma once

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

struct GuestSurface;
struct RenderContext;

// Surfaces smaller than this in either direction stay at the console's resolution.
inline constexpr std::uint32_t kMinScaledSurfaceSide = 128;

// The formats of a surface's host texture and its views, by the surface's host format: a depth
// surface's texture is typeless, so that a depth view and a shader view can both be made.
struct SurfaceFormats {
  DXGI_FORMAT texture;
  DXGI_FORMAT target_view;  // the render-target or depth-stencil view
  DXGI_FORMAT shader_view;
};
SurfaceFormats SurfaceFormatsOf(const GuestSurface& surface);

// The host texture of the surface at the scale, with its optimised clear value (transparent
// black, or depth 1 and stencil 0, in the typed format of the target view).
struct SurfaceTextureDesc {
  D3D12_RESOURCE_DESC resource;
  D3D12_CLEAR_VALUE clear;
  D3D12_RESOURCE_STATES initial_state;
};
SurfaceTextureDesc DescribeSurfaceTexture(const GuestSurface& surface, std::uint32_t scale);

// The scale of a new host texture: the context's when both sides are at least 128, else 1.
std::uint32_t SurfaceScale(const GuestSurface& surface, std::uint32_t context_scale);

// True when the surface has its host texture, target view and shader view, making them on first
// use: the view indices first (a full heap costs no texture), then the texture at the surface's
// scale, retried once at scale 1 when the scaled one cannot be created. False when a heap is full
// or the texture cannot be created (reported); the next call tries again.
bool EnsureSurfaceHost(RenderContext& context, GuestSurface& surface);

}  // namespace tw::native
