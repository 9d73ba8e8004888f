/*
 * Turns the texture slots of a draw into two descriptor table starts and one index per slot. Each
 * slot first goes through ForEachLiveSlot, which tests the stamps of its view and sampler; what
 * passes is either named by heap index, with the mirrors checked, or gathered into two small
 * windows that are reused or copied into a region. Both paths can split the frame, and the result
 * then says so. A slot that fails the test is not written, so ResetTextureSlots has to fill the
 * constants before PrepareDrawWindows runs.
 */
#include "draw_windows.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "../message_budget.h"
#include "descriptor_windows.h"
#include "frame_recording.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

// View and sampler warnings draw on the same budget, so this is the limit for both together.
constexpr std::uint32_t kMissingDescriptorWarnings = 8;
constexpr const char* kNoRoomForWindows = "no room for descriptor windows";
MessageBudget missing_descriptor_warnings_left{kMissingDescriptorWarnings};

const char* TableName(DescriptorKind table) {
  switch (table) {
    case DescriptorKind::kTexture3D:
      return "3D";
    case DescriptorKind::kTextureCube:
      return "cube";
    default:
      return "2D";
  }
}

// The window's position of the descriptor, added after the others when it is new.
std::uint32_t PositionOf(WindowContents& contents, std::uint32_t index, std::uint64_t stamp) {
  // The search starts at the default entries, so a slot that names a null view shares its
  // position. Two slots on the same new view get the same position: the first adds it at 3, say,
  // and the second finds it there.
  for (std::uint32_t position = 0; position < contents.count; ++position) {
    if (contents.indices[position] == index) return position;
  }
  contents.indices[contents.count] = index;
  contents.stamps[contents.count] = stamp;
  return contents.count++;
}

// Appends without looking for a duplicate, which keeps the default entries at fixed positions even
// if two of them had the same index.
void Add(WindowContents& contents, const DescriptorHeap& heap, std::uint32_t index) {
  contents.indices[contents.count] = index;
  contents.stamps[contents.count] = heap.Stamp(index);
  ++contents.count;
}

// The counter goes up for each missing view or sampler; only the log line stops once the budget is
// used up.
void CountMissing(const SlotBinding& binding, bool view) {
  WindowCounters().missing_views.fetch_add(1);
  if (!TakeBudget(missing_descriptor_warnings_left)) return;
  if (view) {
    rex::corelog::Warning(
        "Native renderer: fetch slot {} names shader view {}, which holds no live {} view: the "
        "slot reads the null view",
        binding.slot, binding.view, TableName(binding.table));
  } else {
    rex::corelog::Warning(
        "Native renderer: fetch slot {} names sampler {}, which holds no live sampler: the slot "
        "reads the default sampler",
        binding.slot, binding.sampler);
  }
}

// Just the array of the slot's own kind is written, so the same slot keeps its null view in the
// other two tables.
std::uint32_t* TableOf(DrawConstants& constants, DescriptorKind table) {
  switch (table) {
    case DescriptorKind::kTexture3D:
      return constants.views_3d;
    case DescriptorKind::kTextureCube:
      return constants.views_cube;
    default:
      return constants.views_2d;
  }
}

// Calls `bind` (binding, view stamp, sampler stamp or 0) for every bound slot whose view is live
// and of its table's kind; a slot whose view is not is left out, and one whose sampler is not
// live gets stamp 0 (the default sampler). Both are counted and warned about.
template <typename Bind>
void ForEachLiveSlot(const RenderContext& context, const DrawBindings& bindings, Bind&& bind) {
  for (std::uint32_t i = 0; i < bindings.count; ++i) {
    const SlotBinding& binding = bindings.slots[i];
    const std::uint64_t view_stamp = context.view_heap.Stamp(binding.view);
    // The kind is read out of the stamp, so one comparison covers both a dead view and a live one
    // of another dimension.
    if (DescriptorHeap::KindOf(view_stamp) != binding.table) {
      CountMissing(binding, true);
      continue;
    }
    std::uint64_t sampler_stamp = context.sampler_heap.Stamp(binding.sampler);
    if (DescriptorHeap::KindOf(sampler_stamp) != DescriptorKind::kSampler) {
      CountMissing(binding, false);
      // The callbacks test for this 0 before they touch the slot's sampler entry; the view is
      // bound all the same.
      sampler_stamp = 0;
    }
    bind(binding, view_stamp, sampler_stamp);
  }
}

// The whole heaps: the constants name heap indices, and the current slot's mirrors must hold what
// they name; where a mirror holds an older descriptor the frame is split first.
DrawWindows PrepareMirrors(RenderContext& context, const DrawBindings& bindings,
                           DrawConstants& constants) {
  const DescriptorHeap& views = context.view_heap;
  const DescriptorHeap& samplers = context.sampler_heap;
  DescriptorWindows& heaps = context.windows;
  FrameCounters& counters = CurrentFrameCounters();
  bool current = true;
  ForEachLiveSlot(
      context, bindings,
      [&](const SlotBinding& binding, std::uint64_t view_stamp, std::uint64_t sampler_stamp) {
        // `&=` goes on calling MirrorHolds for the later slots after one has answered false, where
        // `&&` would skip them.
        current &= MirrorHolds(context, heaps.views, views, binding.view, view_stamp,
                               counters.window_views);
        TableOf(constants, binding.table)[binding.slot] = binding.view;
        if (sampler_stamp == 0) return;
        current &= MirrorHolds(context, heaps.samplers, samplers, binding.sampler, sampler_stamp,
                               counters.window_samplers);
        constants.samplers[binding.slot] = binding.sampler;
      });
  DrawWindows windows;
  if (!current) {
    // The constants written above stay valid across the split: they name persistent heap indices,
    // not places in a region.
    if (!SplitFrame(context)) {
      windows.skip = kNoRoomForWindows;
      return windows;
    }
    windows.split = true;
  }
  // Position 0, because the constants count from the start of the heap. Both starts are taken
  // after a possible split, so that they belong to the region in use from then on.
  windows.views = RegionPosition(context, heaps.views, 0);
  windows.samplers = RegionPosition(context, heaps.samplers, 0);
  return windows;
}

}  // namespace

// All slots of all three tables are filled, since a binding later overwrites its slot in one table
// only.
void ResetTextureSlots(const DescriptorWindows& windows, DrawConstants& constants) {
  std::fill_n(constants.views_2d, kFetchSlots, windows.null_2d);
  std::fill_n(constants.views_3d, kFetchSlots, windows.null_3d);
  std::fill_n(constants.views_cube, kFetchSlots, windows.null_cube);
  std::fill_n(constants.samplers, kFetchSlots, windows.default_sampler);
}

// Gathers the windows, checks their size, compares them with the last ones and copies what
// differs. The constants are written while gathering, so after a skip they hold positions of
// windows that were not bound.
DrawWindows PrepareDrawWindows(RenderContext& context, const DrawBindings& bindings,
                               DrawConstants& constants) {
  if (context.windows.layout.whole_heap) return PrepareMirrors(context, bindings, constants);
  const DescriptorHeap& views = context.view_heap;
  const DescriptorHeap& samplers = context.sampler_heap;
  WindowContents view_window;
  // The order is fixed: 2D at 0, 3D at 1, cube at 2, and the draw's first texture at 3. It must
  // agree with the null positions that ResetTextureSlots writes.
  Add(view_window, views, context.null_2d_view);
  Add(view_window, views, context.null_3d_view);
  Add(view_window, views, context.null_cube_view);
  WindowContents sampler_window;
  Add(sampler_window, samplers, context.default_sampler);

  ForEachLiveSlot(
      context, bindings,
      [&](const SlotBinding& binding, std::uint64_t view_stamp, std::uint64_t sampler_stamp) {
        // Positions count from the window's start, so they stay right wherever the window is
        // copied, or when an earlier copy is reused.
        TableOf(constants, binding.table)[binding.slot] =
            PositionOf(view_window, binding.view, view_stamp);
        if (sampler_stamp != 0) {
          constants.samplers[binding.slot] =
              PositionOf(sampler_window, binding.sampler, sampler_stamp);
        }
      });

  DrawWindows windows;
  DescriptorWindows& heaps = context.windows;
  // Distinct views are counted, not slots: ten slots that share one view add a single entry. The
  // message leaves the default entries out of both numbers.
  if (view_window.count > heaps.views.width) {
    windows.skip = fmt::format(
        "the shaders read {} textures, more than a descriptor window holds ({})",
        view_window.count - kWindowFirstTexture, heaps.views.width - kWindowFirstTexture);
    return windows;
  }
  if (sampler_window.count > heaps.samplers.width) {
    windows.skip = fmt::format(
        "the shaders read {} samplers, more than a descriptor window holds ({})",
        sampler_window.count - kWindowFirstSampler, heaps.samplers.width - kWindowFirstSampler);
    return windows;
  }
  // The contents carry stamps beside the indices, so a heap index that has since been given
  // another descriptor can be told from the one copied earlier.
  const bool copy_views = !HoldsContents(heaps.draw_views, view_window);
  const bool copy_samplers = !HoldsContents(heaps.draw_samplers, sampler_window);
  if (!copy_views && !copy_samplers) {
    windows.views = heaps.draw_views.start;
    windows.samplers = heaps.draw_samplers.start;
    return windows;
  }
  // Both windows go into the same regions: when either has no room, the frame is split first,
  // so that a split for one does not start the region over under the other.
  if ((copy_views && !RegionHasRoom(context, heaps.views, view_window.count)) ||
      (copy_samplers && !RegionHasRoom(context, heaps.samplers, sampler_window.count))) {
    if (!SplitFrame(context)) {
      windows.skip = kNoRoomForWindows;
      return windows;
    }
    windows.split = true;
  }
  FrameCounters& counters = CurrentFrameCounters();
  // After a split both windows are copied, even one that had not changed, because its old start
  // lies in the region left behind. Without a split an unchanged window keeps its start.
  const std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> view_start =
      windows.split || copy_views
          ? CopyWindow(context, heaps.views, views, heaps.draw_views, view_window,
                       heaps.views.width, counters.window_views, windows.split)
          : heaps.draw_views.start;
  const std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> sampler_start =
      windows.split || copy_samplers
          ? CopyWindow(context, heaps.samplers, samplers, heaps.draw_samplers, sampler_window,
                       heaps.samplers.width, counters.window_samplers, windows.split)
          : heaps.draw_samplers.start;
  if (!view_start || !sampler_start) {
    windows.skip = kNoRoomForWindows;
    return windows;
  }
  windows.views = *view_start;
  windows.samplers = *sampler_start;
  return windows;
}

}  // namespace tw::native
