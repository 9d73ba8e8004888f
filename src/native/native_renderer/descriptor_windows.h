// Per-draw descriptor windows. Shader model 5.0 shaders cannot index a descriptor heap, so the
// renderer keeps its views and samplers in CPU-only heaps and, for every draw and blit, copies
// the ones it reads into one contiguous window of a shader-visible heap; its tables are set to
// the window's start, and the draw's constants name positions within the window (the index
// within the bound table). Each shader-visible heap has a region per frame slot, which starts
// over once the GPU has finished the slot's previous frame; a window is reused for as long as
// what it was copied from is unchanged (the same indices with the same write stamps).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "com_ptr.h"
#include "descriptor_heap.h"

namespace tw::native {

struct RenderContext;

// The widest window a table reads, the same for every build. lavapipe gives a shader stage 128
// sampled images and 32 samplers (measured with native_binding_probe), vkd3d 1.2 binds every
// view range as an image and a texel buffer binding, and does not check: a layout past the
// limits overruns lavapipe's binding state. The four aliased view ranges take 4 × 2 × 16 = 128,
// the two sampler ranges (the space-0 mirror and space 3) 2 × 16 = 32.
inline constexpr std::uint32_t kWindowViews = 16;
inline constexpr std::uint32_t kWindowSamplers = 16;
// Descriptors of each frame slot's region: a frame of 5,000 draws with a window of 13 views
// each fits; a frame that needs more is split.
inline constexpr std::uint32_t kViewRegionSize = 65536;
// The most samplers Direct3D 12 allows in a shader-visible heap: two regions, each with a
// window's width after it, take them all; draws seldom change their samplers, so windows are
// mostly reused.
inline constexpr std::uint32_t kShaderVisibleSamplers = 2048;

// Positions in a draw's view window: the null views that unbound slots read, then the textures.
inline constexpr std::uint32_t kWindowNull2D = 0;
inline constexpr std::uint32_t kWindowNull3D = 1;
inline constexpr std::uint32_t kWindowNullCube = 2;
inline constexpr std::uint32_t kWindowFirstTexture = 3;
// Position in a draw's sampler window of the default sampler that unbound slots read.
inline constexpr std::uint32_t kWindowDefaultSampler = 0;

// One shader-visible heap cut into a region per frame slot, each followed by a window's width
// (a draw's table reads a whole window's width from its start, also from the region's last
// window). vkd3d reads every descriptor a bound table covers when the draw is recorded, and a
// descriptor there may be the last reference that keeps a view alive: so every position a table
// covers holds either one of the window's own descriptors or the filler (the null view or the
// default sampler), which the context keeps alive, and nothing a recorded table read is written
// again before the GPU has finished the list.
struct WindowHeap {
  ComPtr<ID3D12DescriptorHeap> heap;
  D3D12_CPU_DESCRIPTOR_HANDLE cpu_start = {};
  D3D12_GPU_DESCRIPTOR_HANDLE gpu_start = {};
  D3D12_DESCRIPTOR_HEAP_TYPE type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  std::uint32_t increment = 0;
  // Positions a draw's table covers from its window's start.
  std::uint32_t width = 0;
  // Descriptors of a slot's region that windows take; tests lower it to fill a region quickly.
  std::uint32_t region_size = 0;
  // From one slot's region to the next: the region as created and a window's width.
  std::uint32_t region_stride = 0;
  // Per frame slot, since its region last started over: positions taken by windows, and the
  // first position not written (those past it may hold copies of views that died since).
  std::vector<std::uint32_t> used;
  std::vector<std::uint32_t> written;
  // A CPU-only heap holding `width` copies of the filler, copied in one call.
  ComPtr<ID3D12DescriptorHeap> filler;
  D3D12_CPU_DESCRIPTOR_HANDLE filler_start = {};
};

// The last window copied for one user (the draw path's views or samplers, the blits' views):
// what it was copied from, for reuse.
struct WindowCache {
  bool valid = false;
  std::uint32_t count = 0;
  std::uint32_t indices[kWindowViews] = {};
  std::uint64_t stamps[kWindowViews] = {};
  D3D12_GPU_DESCRIPTOR_HANDLE start = {};
};

struct DescriptorWindows {
  WindowHeap views;
  WindowHeap samplers;
  WindowCache draw_views;
  WindowCache draw_samplers;
  WindowCache blit_views;
};

// Creates both shader-visible heaps with a region per frame slot, and their fillers from the
// context's null 2D view and default sampler; false when a heap cannot be created.
bool CreateDescriptorWindows(RenderContext& context);

// Sets the two shader-visible heaps on the context's frame list.
void SetWindowHeaps(RenderContext& context);

// The slot's regions start over and no window is reused; called once the GPU has finished all
// that read them.
void RestartWindowRegions(RenderContext& context, std::uint32_t slot);

// A window's descriptors: persistent indices (in window order) with their write stamps, which
// the caller has checked to be live. It holds more than a window, so that a draw can say how
// many it asked for: every fetch slot's texture after the null views.
inline constexpr std::uint32_t kWindowContentsCapacity = 32 + kWindowFirstTexture;
struct WindowContents {
  std::uint32_t count = 0;
  std::uint32_t indices[kWindowContentsCapacity];
  std::uint64_t stamps[kWindowContentsCapacity];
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

}  // namespace tw::native
