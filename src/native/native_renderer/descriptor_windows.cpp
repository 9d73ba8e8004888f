#include "descriptor_windows.h"

#include <algorithm>
#include <cstring>

#include "frame_recording.h"
#include "render_context.h"

namespace tw::native {
namespace {

static_assert(kWindowSamplers <= kWindowViews, "a cache holds a window of either kind");

bool CreateWindowHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                      std::uint32_t region_size, std::uint32_t window_width, WindowHeap& heap) {
  heap.heap.Reset();
  D3D12_DESCRIPTOR_HEAP_DESC desc = {};
  desc.Type = type;
  desc.NumDescriptors = region_size * kFrameSlots + window_width;
  desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  if (FAILED(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, &heap.heap))) {
    heap.heap.Reset();
    return false;
  }
  heap.cpu_start = rex::ui::d3d12::GetCpuHandleForHeapStart(heap.heap.Get());
  heap.gpu_start = rex::ui::d3d12::GetGpuHandleForHeapStart(heap.heap.Get());
  heap.type = type;
  heap.increment = device->GetDescriptorHandleIncrementSize(type);
  heap.region_size = region_size;
  heap.used.assign(kFrameSlots, 0);
  return true;
}

// Every descriptor of the heap becomes a copy of the one descriptor, so that no position a
// table may read was never written (vkd3d reads a range's every descriptor, and lavapipe
// crashes on one that was never written).
void FillWindowHeap(ID3D12Device* device, WindowHeap& heap,
                    D3D12_CPU_DESCRIPTOR_HANDLE descriptor) {
  const std::uint32_t count = rex::ui::d3d12::GetHeapDesc(heap.heap.Get()).NumDescriptors;
  for (std::uint32_t i = 0; i < count; ++i) {
    device->CopyDescriptorsSimple(1, {heap.cpu_start.ptr + std::size_t{i} * heap.increment},
                                  descriptor, heap.type);
  }
}

// Copies the contents to the heap position, one call per run of consecutive indices.
void CopyContents(ID3D12Device* device, const WindowHeap& heap, std::uint32_t position,
                  const DescriptorHeap& source, const WindowContents& contents) {
  std::uint32_t i = 0;
  while (i < contents.count) {
    std::uint32_t run = 1;
    while (i + run < contents.count && contents.indices[i + run] == contents.indices[i] + run) {
      ++run;
    }
    device->CopyDescriptorsSimple(run,
                                  {heap.cpu_start.ptr + std::size_t{position + i} * heap.increment},
                                  source.CpuHandle(contents.indices[i]), heap.type);
    i += run;
  }
}

}  // namespace

bool CreateDescriptorWindows(RenderContext& context) {
  ID3D12Device* device = context.device.Get();
  DescriptorWindows& windows = context.windows;
  if (!CreateWindowHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kViewRegionSize,
                        kWindowViews, windows.views) ||
      !CreateWindowHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kSamplerRegionSize,
                        kWindowSamplers, windows.samplers)) {
    return false;
  }
  FillWindowHeap(device, windows.views, context.view_heap.CpuHandle(context.null_2d_view));
  FillWindowHeap(device, windows.samplers, context.sampler_heap.CpuHandle(context.default_sampler));
  return true;
}

void SetWindowHeaps(RenderContext& context) {
  ID3D12DescriptorHeap* heaps[] = {context.windows.views.heap.Get(),
                                   context.windows.samplers.heap.Get()};
  context.frame_list->SetDescriptorHeaps(2, heaps);
}

void RestartWindowRegions(RenderContext& context, std::uint32_t slot) {
  DescriptorWindows& windows = context.windows;
  for (WindowHeap* heap : {&windows.views, &windows.samplers}) {
    if (slot < heap->used.size()) heap->used[slot] = 0;
  }
  for (WindowCache* cache : {&windows.draw_views, &windows.draw_samplers, &windows.blit_views}) {
    cache->valid = false;
  }
}

bool HoldsContents(const WindowCache& cache, const WindowContents& contents) {
  return cache.valid && cache.count == contents.count &&
         std::equal(contents.indices, contents.indices + contents.count, cache.indices) &&
         std::equal(contents.stamps, contents.stamps + contents.count, cache.stamps);
}

bool RegionHasRoom(const RenderContext& context, const WindowHeap& heap, std::uint32_t count) {
  return heap.used[context.current_slot] + count <= heap.region_size;
}

std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> WindowFor(RenderContext& context, WindowHeap& heap,
                                                     const DescriptorHeap& source,
                                                     WindowCache& cache,
                                                     const WindowContents& contents,
                                                     std::uint32_t& copied, bool& split) {
  if (HoldsContents(cache, contents)) return cache.start;
  return CopyWindow(context, heap, source, cache, contents, copied, split);
}

std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> CopyWindow(RenderContext& context, WindowHeap& heap,
                                                      const DescriptorHeap& source,
                                                      WindowCache& cache,
                                                      const WindowContents& contents,
                                                      std::uint32_t& copied, bool& split) {
  if (contents.count > kWindowViews || contents.count > heap.region_size) return std::nullopt;
  const std::uint32_t slot = context.current_slot;
  if (!RegionHasRoom(context, heap, contents.count)) {
    // Every window of the region may still be read by what the frame recorded so far.
    if (!SplitFrame(context)) return std::nullopt;
    split = true;
  }
  const std::uint32_t position = slot * heap.region_size + heap.used[slot];
  heap.used[slot] += contents.count;
  CopyContents(context.device.Get(), heap, position, source, contents);
  copied += contents.count;
  cache.valid = true;
  cache.count = contents.count;
  std::copy_n(contents.indices, contents.count, cache.indices);
  std::copy_n(contents.stamps, contents.count, cache.stamps);
  cache.start = {heap.gpu_start.ptr + std::uint64_t{position} * heap.increment};
  return cache.start;
}

}  // namespace tw::native
