/*
 * Copies persistent descriptors from the CPU-only heaps into per-slot regions of the
 * shader-visible ones, either packed into windows or mirrored index by index. A slot goes through
 * RestartWindowRegions before its frame is recorded, and for a new mirror that call also writes
 * the first contents. After that WindowFor reuses the cached window or has CopyWindow append one,
 * while MirrorHolds patches single positions. The used and written marks and the mirrored stamps
 * decide what may be written. Nothing here takes a lock, so callers must not work on the same
 * heaps at once.
 */
#include "descriptor_windows.h"

#include <algorithm>
#include <cstring>

#include "frame_recording.h"
#include "render_context.h"

namespace tw::native {
namespace {

static_assert(kMaxWindowSamplers <= kMaxWindowViews, "a cache holds a window of either kind");

// A mirror position that was never written: not even the filler is there yet.
constexpr std::uint64_t kNeverWritten = ~std::uint64_t{0};

// A heap of a region per frame slot, each `stride` descriptors, and a filler of `fillers`.
bool CreateWindowHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                      std::uint32_t region_size, std::uint32_t stride, std::uint32_t width,
                      std::uint32_t fillers, D3D12_CPU_DESCRIPTOR_HANDLE filler, WindowHeap& heap) {
  heap.heap.Reset();
  heap.filler.Reset();
  D3D12_DESCRIPTOR_HEAP_DESC desc = {};
  desc.Type = type;
  desc.NumDescriptors = stride * kFrameSlots;
  desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  D3D12_DESCRIPTOR_HEAP_DESC filler_desc = {};
  filler_desc.Type = type;
  filler_desc.NumDescriptors = fillers;
  if (FAILED(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, &heap.heap)) ||
      FAILED(device->CreateDescriptorHeap(&filler_desc, IID_ID3D12DescriptorHeap, &heap.filler))) {
    heap.heap.Reset();
    heap.filler.Reset();
    return false;
  }
  heap.cpu_start = rex::ui::d3d12::GetCpuHandleForHeapStart(heap.heap.Get());
  heap.gpu_start = rex::ui::d3d12::GetGpuHandleForHeapStart(heap.heap.Get());
  heap.filler_start = rex::ui::d3d12::GetCpuHandleForHeapStart(heap.filler.Get());
  heap.type = type;
  heap.increment = device->GetDescriptorHandleIncrementSize(type);
  heap.width = width;
  heap.region_size = region_size;
  heap.region_stride = stride;
  // Both marks start at 0. The mirror stays empty unless the caller fills it in, and an empty
  // mirror is how RestartWindowRegions and MirrorHolds recognise the windows layout.
  heap.used.assign(kFrameSlots, 0);
  heap.written.assign(kFrameSlots, 0);
  heap.mirrored.clear();
  // Each filler position gets the same descriptor, so FillUnwritten can close a gap of up to
  // `fillers` positions with one copy.
  for (std::uint32_t i = 0; i < fillers; ++i) {
    device->CopyDescriptorsSimple(1, {heap.filler_start.ptr + std::size_t{i} * heap.increment},
                                  filler, type);
  }
  return true;
}

// The position counts from the start of the whole heap, so callers add slot * region_stride
// themselves, unlike with RegionPosition.
D3D12_CPU_DESCRIPTOR_HANDLE CpuPosition(const WindowHeap& heap, std::uint32_t position) {
  return {heap.cpu_start.ptr + std::size_t{position} * heap.increment};
}

// The positions [from, to) of the slot's region that nothing was written to since it started
// over get the filler, so that a table covering them reads nothing that may die before its list
// has run.
void FillUnwritten(ID3D12Device* device, WindowHeap& heap, std::uint32_t slot, std::uint32_t from,
                   std::uint32_t to) {
  // Positions below the mark hold copies or filler from this round and are left alone. With 13
  // positions covered, a first window of 10 puts the mark at 10, and this fills 10 to 12. A second
  // window of 4 starts at 10 and puts the mark at 14, so 14 to 22 are filled.
  std::uint32_t& written = heap.written[slot];
  from = std::max(from, written);
  if (from >= to) return;
  device->CopyDescriptorsSimple(to - from, CpuPosition(heap, slot * heap.region_stride + from),
                                heap.filler_start, heap.type);
  written = to;
}

// Copies the contents to the heap position, one call per run of consecutive indices.
void CopyContents(ID3D12Device* device, const WindowHeap& heap, std::uint32_t position,
                  const DescriptorHeap& source, const WindowContents& contents) {
  std::uint32_t i = 0;
  while (i < contents.count) {
    // Indices 7, 8, 9, 4 take two calls: three descriptors from 7, then one from 4. The order is
    // kept, since the draw's constants name positions in the window.
    std::uint32_t run = 1;
    while (i + run < contents.count && contents.indices[i + run] == contents.indices[i] + run) {
      ++run;
    }
    device->CopyDescriptorsSimple(run, CpuPosition(heap, position + i),
                                  source.CpuHandle(contents.indices[i]), heap.type);
    i += run;
  }
}

// Brings every position of the slot's mirror up to date: the live descriptor of its index, or
// the filler where none is live.
void SyncMirror(ID3D12Device* device, WindowHeap& heap, const DescriptorHeap& source,
                std::uint32_t slot) {
  std::vector<std::uint64_t>& mirrored = heap.mirrored[slot];
  for (std::uint32_t i = 0; i < heap.width; ++i) {
    // The stamp is read once, so the choice of source and the recorded value agree. A fresh mirror
    // holds kNeverWritten, which differs from 0 as well, so its first pass writes every position,
    // dead ones with the filler.
    const std::uint64_t stamp = source.Stamp(i);
    if (mirrored[i] == stamp) continue;
    device->CopyDescriptorsSimple(1, CpuPosition(heap, slot * heap.region_stride + i),
                                  stamp != 0 ? source.CpuHandle(i) : heap.filler_start, heap.type);
    mirrored[i] = stamp;
  }
}

}  // namespace

bool CreateDescriptorWindows(RenderContext& context) {
  ID3D12Device* device = context.device.Get();
  DescriptorWindows& windows = context.windows;
  const BindingLayout& layout = windows.layout;
  const D3D12_CPU_DESCRIPTOR_HANDLE null_view = context.view_heap.CpuHandle(context.null_2d_view);
  const D3D12_CPU_DESCRIPTOR_HANDLE default_sampler =
      context.sampler_heap.CpuHandle(context.default_sampler);
  // One filler is enough here, because mirror positions are replaced one at a time. Region, stride
  // and width are all the same size, as a table starts at the region's start and needs no extra
  // width after it.
  if (layout.whole_heap) {
    windows.null_2d = context.null_2d_view;
    windows.null_3d = context.null_3d_view;
    windows.null_cube = context.null_cube_view;
    windows.default_sampler = context.default_sampler;
    if (!CreateWindowHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, layout.views,
                          layout.views, layout.views, 1, null_view, windows.views) ||
        !CreateWindowHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, layout.samplers,
                          layout.samplers, layout.samplers, 1, default_sampler, windows.samplers)) {
      return false;
    }
    for (WindowHeap* heap : {&windows.views, &windows.samplers}) {
      heap->mirrored.assign(kFrameSlots, std::vector<std::uint64_t>(heap->width, kNeverWritten));
    }
    return true;
  }
  windows.null_2d = kWindowNull2D;
  windows.null_3d = kWindowNull3D;
  windows.null_cube = kWindowNullCube;
  windows.default_sampler = kWindowDefaultSampler;
  // The extra width after the last window comes out of the slot's share, because the heap is
  // already at its limit: with two slots and windows of 16, 2048 / 2 - 16 = 1008 positions take
  // windows and the stride stays 1024.
  const std::uint32_t sampler_region = kShaderVisibleSamplers / kFrameSlots - layout.samplers;
  return CreateWindowHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kViewRegionSize,
                          kViewRegionSize + layout.views, layout.views, layout.views, null_view,
                          windows.views) &&
         CreateWindowHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, sampler_region,
                          kShaderVisibleSamplers / kFrameSlots, layout.samplers, layout.samplers,
                          default_sampler, windows.samplers);
}

void SetWindowHeaps(RenderContext& context) {
  // Both heaps go into one call because SetDescriptorHeaps replaces the whole earlier selection.
  ID3D12DescriptorHeap* heaps[] = {context.windows.views.heap.Get(),
                                   context.windows.samplers.heap.Get()};
  context.frame_list->SetDescriptorHeaps(2, heaps);
}

void RestartWindowRegions(RenderContext& context, std::uint32_t slot) {
  DescriptorWindows& windows = context.windows;
  const DescriptorHeap* sources[] = {&context.view_heap, &context.sampler_heap};
  WindowHeap* heaps[] = {&windows.views, &windows.samplers};
  for (int i = 0; i < 2; ++i) {
    WindowHeap& heap = *heaps[i];
    if (slot >= heap.used.size()) continue;
    heap.used[slot] = 0;
    heap.written[slot] = 0;
    if (slot < heap.mirrored.size()) SyncMirror(context.device.Get(), heap, *sources[i], slot);
  }
  // Cached starts point at copies that coming windows will overwrite, so they are dropped even
  // where the indices and stamps still match.
  for (WindowCache* cache : {&windows.draw_views, &windows.draw_samplers, &windows.blit_views}) {
    cache->valid = false;
  }
}

// Comparing the count first keeps both ranges within what the cache filled. The stamps catch an
// index that was written again with another descriptor, which equal indices alone would miss.
bool HoldsContents(const WindowCache& cache, const WindowContents& contents) {
  return cache.valid && cache.count == contents.count &&
         std::equal(contents.indices, contents.indices + contents.count, cache.indices) &&
         std::equal(contents.stamps, contents.stamps + contents.count, cache.stamps);
}

// Only the contents count towards region_size; the filler a table covers past them may reach into
// the extra width after the region.
bool RegionHasRoom(const RenderContext& context, const WindowHeap& heap, std::uint32_t count) {
  return heap.used[context.current_slot] + count <= heap.region_size;
}

std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> WindowFor(
    RenderContext& context, WindowHeap& heap, const DescriptorHeap& source, WindowCache& cache,
    const WindowContents& contents, std::uint32_t covered, std::uint32_t& copied, bool& split) {
  if (HoldsContents(cache, contents)) return cache.start;
  return CopyWindow(context, heap, source, cache, contents, covered, copied, split);
}

std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> CopyWindow(
    RenderContext& context, WindowHeap& heap, const DescriptorHeap& source, WindowCache& cache,
    const WindowContents& contents, std::uint32_t covered, std::uint32_t& copied, bool& split) {
  // Contents that would not fit even an empty region are turned away before a split is spent on
  // them.
  if (contents.count > heap.width || covered > heap.width || contents.count > heap.region_size) {
    return std::nullopt;
  }
  const std::uint32_t slot = context.current_slot;
  if (!RegionHasRoom(context, heap, contents.count)) {
    // Every window of the region may still be read by what the frame recorded so far.
    if (!SplitFrame(context)) return std::nullopt;
    split = true;
  }
  // Read after the room check, so that it reflects the region as a split left it. The slot was
  // read before, so this copy and RegionPosition agree only while a split keeps the current slot.
  const std::uint32_t offset = heap.used[slot];
  const std::uint32_t position = slot * heap.region_stride + offset;
  heap.used[slot] += contents.count;
  ID3D12Device* device = context.device.Get();
  CopyContents(device, heap, position, source, contents);
  // Filler from an earlier window may already reach further, so the mark never moves back here:
  // with used at 16 and written at 23 it stays 23.
  heap.written[slot] = std::max(heap.written[slot], heap.used[slot]);
  FillUnwritten(device, heap, slot, heap.used[slot], offset + covered);
  copied += contents.count;
  cache.valid = true;
  cache.count = contents.count;
  std::copy_n(contents.indices, contents.count, cache.indices);
  std::copy_n(contents.stamps, contents.count, cache.stamps);
  cache.start = RegionPosition(context, heap, offset);
  return cache.start;
}

bool MirrorHolds(RenderContext& context, WindowHeap& heap, const DescriptorHeap& source,
                 std::uint32_t index, std::uint64_t stamp, std::uint32_t& copied) {
  const std::uint32_t slot = context.current_slot;
  if (index >= heap.width || slot >= heap.mirrored.size()) return false;
  std::uint64_t& mirrored = heap.mirrored[slot][index];
  if (mirrored == stamp) return true;
  // A position still at kNeverWritten is refused too, so a mirror that was never synced gives
  // false for live descriptors.
  if (mirrored != 0) return false;
  context.device->CopyDescriptorsSimple(1, CpuPosition(heap, slot * heap.region_stride + index),
                                        source.CpuHandle(index), heap.type);
  mirrored = stamp;
  ++copied;
  return true;
}

D3D12_GPU_DESCRIPTOR_HANDLE RegionPosition(const RenderContext& context, const WindowHeap& heap,
                                           std::uint32_t position) {
  // Widening the slot keeps the arithmetic in 64 bits. In slot 1, with a stride of 65549 and an
  // increment of 32, position 10 lies (65549 + 10) * 32 = 2097888 bytes after the heap's start.
  return {heap.gpu_start.ptr +
          (std::uint64_t{context.current_slot} * heap.region_stride + position) * heap.increment};
}

}  // namespace tw::native
