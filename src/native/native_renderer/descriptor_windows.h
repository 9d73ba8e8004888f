// The shader-visible heaps that draws and blits read. Shader model 5.0 shaders cannot index a
// descriptor heap, and a device may bind fewer descriptors per stage than the heaps hold, so the
// renderer keeps its views and samplers in CPU-only heaps and copies what each draw reads into
// shader-visible heaps, which have a region per frame slot that starts over once the GPU has
// finished the slot's previous frame. Two layouts (binding_layout.h):
//   windows: a draw's views and samplers go into one contiguous window of its slot's region; the
//     tables are set to the window's start and the draw's constants name positions within it.
//     A window is reused for as long as what it was copied from is unchanged (the same indices
//     with the same write stamps).
//   the whole heaps: each slot's region mirrors the persistent heap position for position; the
//     tables cover the whole region and the constants carry heap indices. A position is brought
//     up to date when a draw reads it, and all of them when the region starts over.
// vkd3d reads every descriptor a bound table covers when the draw is recorded, and a descriptor
// there may be the last reference that keeps a view alive: every position a table covers holds
// one of the draw's own descriptors or the filler (the null 2D view, the default sampler), which
// the context keeps alive, and nothing a recorded table read is written over before the GPU has
// finished the list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "binding_layout.h"
#include "com_ptr.h"
#include "descriptor_heap.h"

namespace tw::native {

struct RenderContext;

// Descriptors of each frame slot's region of windows: a frame of 5,000 draws with a window of 13
// views each fits; a frame that needs more is split.
inline constexpr std::uint32_t kViewRegionSize = 65536;
// The most samplers Direct3D 12 allows in a shader-visible heap: two regions, each with a
// window's width after it, take them all; draws seldom change their samplers, so windows are
// mostly reused.
inline constexpr std::uint32_t kShaderVisibleSamplers = 2048;

// One shader-visible heap cut into a region per frame slot. With windows each region is followed
// by a window's width (a draw's table reads a whole window's width from its start, also from
// the region's last window); with the whole heaps a region is as large as the persistent heap.
struct WindowHeap {
  ComPtr<ID3D12DescriptorHeap> heap;
  D3D12_CPU_DESCRIPTOR_HANDLE cpu_start = {};
  D3D12_GPU_DESCRIPTOR_HANDLE gpu_start = {};
  D3D12_DESCRIPTOR_HEAP_TYPE type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  std::uint32_t increment = 0;
  // Positions a draw's table covers from its start.
  std::uint32_t width = 0;
  // Descriptors of a slot's region that windows take; tests lower it to fill a region quickly.
  std::uint32_t region_size = 0;
  // From one slot's region to the next: the region as created and a window's width.
  std::uint32_t region_stride = 0;
  // Per frame slot, since its region last started over: positions taken by windows, and the
  // first position not written (those past it may hold copies of views that died since).
  std::vector<std::uint32_t> used;
  std::vector<std::uint32_t> written;
  // A CPU-only heap holding `width` copies of the filler (windows) or one (the whole heaps).
  ComPtr<ID3D12DescriptorHeap> filler;
  D3D12_CPU_DESCRIPTOR_HANDLE filler_start = {};
  // The whole heaps: per frame slot, the write stamp of the descriptor each position of its
  // region holds, 0 for the filler.
  std::vector<std::vector<std::uint64_t>> mirrored;
};

// The last window copied for one user (the draw path's views or samplers, the blits' views):
// what it was copied from, for reuse.
struct WindowCache {
  bool valid = false;
  std::uint32_t count = 0;
  std::uint32_t indices[kMaxWindowViews] = {};
  std::uint64_t stamps[kMaxWindowViews] = {};
  D3D12_GPU_DESCRIPTOR_HANDLE start = {};
};

struct DescriptorWindows {
  // Chosen before the root signature is built, from the device's limits.
  BindingLayout layout;
  // What the constants of an unbound slot name: the null 2D, 3D and cube views and the default
  // sampler, as window positions or heap indices.
  std::uint32_t null_2d = kWindowNull2D;
  std::uint32_t null_3d = kWindowNull3D;
  std::uint32_t null_cube = kWindowNullCube;
  std::uint32_t default_sampler = kWindowDefaultSampler;
  WindowHeap views;
  WindowHeap samplers;
  WindowCache draw_views;
  WindowCache draw_samplers;
  WindowCache blit_views;
};

// Creates both shader-visible heaps with a region per frame slot in the windows' layout, and
// their fillers from the context's null 2D view and default sampler; false when a heap cannot
// be created.
bool CreateDescriptorWindows(RenderContext& context);

// Sets the two shader-visible heaps on the context's frame list.
void SetWindowHeaps(RenderContext& context);

// The slot's regions start over: no window is reused, and a mirror of the whole heap is brought
// up to date; called once the GPU has finished all that read them, before anything is recorded.
void RestartWindowRegions(RenderContext& context, std::uint32_t slot);

// A window's descriptors: persistent indices (in window order) with their write stamps, which
// the caller has checked to be live. It holds the widest window, so that a draw can say how many
// it asked for.
struct WindowContents {
  std::uint32_t count = 0;
  std::uint32_t indices[kMaxWindowViews];
  std::uint64_t stamps[kMaxWindowViews];
};

// Whether the cached window holds the contents.
bool HoldsContents(const WindowCache& cache, const WindowContents& contents);

// Whether that many descriptors fit in what is left of the current slot's region of the heap.
bool RegionHasRoom(const RenderContext& context, const WindowHeap& heap, std::uint32_t count);

// The GPU start of a new window in the current slot's region of the heap that the contents are
// copied into (counted in `copied`), which the cache then holds; the positions up to `covered`
// from its start that the contents leave free hold the filler. When the region has no room, the
// frame is split first (SplitFrame), which sets `split`. nullopt for contents wider than a
// window, or when no room could be made.
std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> CopyWindow(
    RenderContext& context, WindowHeap& heap, const DescriptorHeap& source, WindowCache& cache,
    const WindowContents& contents, std::uint32_t covered, std::uint32_t& copied, bool& split);

// The cached window when it holds the contents, else CopyWindow.
std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> WindowFor(
    RenderContext& context, WindowHeap& heap, const DescriptorHeap& source, WindowCache& cache,
    const WindowContents& contents, std::uint32_t covered, std::uint32_t& copied, bool& split);

// The whole heaps: whether the current slot's mirror holds the live descriptor of the index and
// write stamp, copying it (counted in `copied`) where the position holds the filler. False when
// the position holds an older descriptor, which a table recorded on the open list may have read:
// only a split frame (which brings the whole mirror up to date) may write it.
bool MirrorHolds(RenderContext& context, WindowHeap& heap, const DescriptorHeap& source,
                 std::uint32_t index, std::uint64_t stamp, std::uint32_t& copied);
// The GPU handle of a position of the current slot's region.
D3D12_GPU_DESCRIPTOR_HANDLE RegionPosition(const RenderContext& context, const WindowHeap& heap,
                                           std::uint32_t position);

}  // namespace tw::native
