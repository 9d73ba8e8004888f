/*
 * Points the open frame command list at the surfaces the game has currently set, ahead of a draw
 * or a clear. The captured guest addresses are looked up as surfaces with host textures, moved to
 * their writable states and bound, and the viewport and scissor are then computed from guest state
 * at the scale of the bound surfaces. The bound pair is remembered in Bindings(), so an unchanged
 * pair is not bound again, while barriers, viewport and scissor are handled on each successful
 * call.
 */
#include "render_targets.h"

#include <algorithm>

#include "edram_alias.h"
#include "frame_recording.h"
#include "guest_memory.h"
#include "registry.h"
#include "render_capture.h"
#include "render_context.h"
#include "resource_state.h"
#include "surface_host.h"
#include "target_geometry.h"

namespace tw::native {
namespace {

// A surface can take the slot only as the kind of target it is: a colour surface's view is in
// the render-target-view heap, a depth surface's in the depth-view heap.
GuestSurface* HostTarget(RenderContext& context, std::uint32_t address, bool depth) {
  GuestSurface* surface = FindSurface(address);
  if (!surface || surface->depth != depth || !EnsureSurfaceHost(context, *surface)) return nullptr;
  return surface;
}

// Gives 0 both when there is no device block and when the word cannot be read, so the callers have
// no failure to handle.
std::uint32_t DeviceWord(std::uint32_t offset) {
  const std::uint32_t device = DeviceBlockAddress();
  return device == 0 ? 0 : ReadGuestWord(device + offset).value_or(0);
}

// At least one pointer must be non-null, which BindTargets checks first. Width and height come
// from the colour surface when there is one; the scale is the smaller of the two, so colour at 2
// with depth at 1 gives 1.
TargetSize SizeOf(const GuestSurface* target, const GuestSurface* depth) {
  const GuestSurface& sized = target ? *target : *depth;
  std::uint32_t scale = sized.scale;
  if (target && depth) scale = std::min(target->scale, depth->scale);
  return {sized.width, sized.height, scale};
}

}  // namespace

bool BindTargets() { return BindTargets(false); }

bool BindTargets(bool skip_edram_sync) {
  RenderContext& context = Context();
  const CapturedDrawState& captured = CapturedState();
  GuestSurface* target = HostTarget(context, captured.render_target.load(), false);
  GuestSurface* depth = HostTarget(context, captured.depth_surface.load(), true);
  if (!target && !depth) return false;
  if (target && !skip_edram_sync) SyncEdramAlias(*target);

  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  if (target) {
    TransitionTo(list, target->resource.Get(), target->state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  }
  if (depth) {
    TransitionTo(list, depth->resource.Get(), depth->state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
  }
  BindingState& bindings = Bindings();
  // A cleared targets_valid forces a new bind even when both pointers match. Null counts as a
  // value here, so going from colour with depth to depth alone also binds again.
  if (!bindings.targets_valid || bindings.render_target != target ||
      bindings.depth_surface != depth) {
    D3D12_CPU_DESCRIPTOR_HANDLE target_view = {};
    D3D12_CPU_DESCRIPTOR_HANDLE depth_view = {};
    if (target) target_view = context.rtv_heap.CpuHandle(target->target_view);
    if (depth) depth_view = context.dsv_heap.CpuHandle(depth->target_view);
    list->OMSetRenderTargets(target ? 1 : 0, target ? &target_view : nullptr, FALSE,
                             depth ? &depth_view : nullptr);
    bindings.render_target = target;
    bindings.depth_surface = depth;
    bindings.targets_valid = true;
  }

  const TargetSize size = SizeOf(target, depth);
  // Worked out again even when the targets are unchanged, because the game can move its viewport
  // or scissor between draws to the same surfaces.
  const TargetViewport viewport =
      ComputeTargetViewport(captured.Viewport(), DeviceWord(kViewportControlOffset), size);
  const D3D12_VIEWPORT host_viewport = {viewport.x,      viewport.y,         viewport.width,
                                        viewport.height, viewport.min_depth, viewport.max_depth};
  list->RSSetViewports(1, &host_viewport);
  const TargetRect scissor = ComputeTargetScissor(DeviceWord(kScissorTopLeftOffset),
                                                  DeviceWord(kScissorBottomRightOffset), size);
  const D3D12_RECT host_scissor = {static_cast<LONG>(scissor.left), static_cast<LONG>(scissor.top),
                                   static_cast<LONG>(scissor.right),
                                   static_cast<LONG>(scissor.bottom)};
  list->RSSetScissorRects(1, &host_scissor);
  return true;
}

}  // namespace tw::native
