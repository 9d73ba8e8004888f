// What a draw reads through its descriptor windows: the view and sampler of every texture slot it
// binds, checked to be live and of the kind the slot's table reads, gathered into a view window
// (the null views first) and a sampler window (the default sampler first), with the slots'
// positions in them written into the per-draw block.
#pragma once

#include <cstdint>
#include <string>

#include "descriptor_heap.h"
#include "draw_constants.h"

namespace tw::native {

struct DescriptorWindows;
struct RenderContext;

// One texture slot of a draw: the table it is read through (2D, 3D or cube) and the persistent
// indices of its view and sampler.
struct SlotBinding {
  std::uint32_t slot;
  DescriptorKind table;
  std::uint32_t view;
  std::uint32_t sampler;
};

// The first `count` slots are the draw's (filled per draw, so the rest is left unset).
struct DrawBindings {
  std::uint32_t count = 0;
  SlotBinding slots[kFetchSlots];
};

struct DrawWindows {
  // Why the draw cannot be bound: its shaders read more textures or samplers than a window
  // holds (both counts named), or no room could be made; empty when both windows are bound.
  std::string skip;
  // The frame was split on the way: what the list had bound is gone.
  bool split = false;
  D3D12_GPU_DESCRIPTOR_HANDLE views = {};
  D3D12_GPU_DESCRIPTOR_HANDLE samplers = {};
};

// Every slot on the null 2D, 3D and cube views and the default sampler (their window positions,
// or their heap indices with the whole heaps).
void ResetTextureSlots(const DescriptorWindows& windows, DrawConstants& constants);

// Finds or copies the draw's two windows in the current slot's regions (or brings the whole
// heaps' mirrors up to date) and writes each bound slot's positions (heap indices) into the
// constants. A slot whose view or sampler is not live, or whose view is not of its table's
// kind, keeps the defaults; it is counted and warned about (the first 8 times). Call under the
// recording lock with a frame open.
DrawWindows PrepareDrawWindows(RenderContext& context, const DrawBindings& bindings,
                               DrawConstants& constants);

}  // namespace tw::native
