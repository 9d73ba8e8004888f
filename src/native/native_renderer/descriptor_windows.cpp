#include "descriptor_windows.h"

#include <algorithm>
#include <cstring>

#include "frame_recording.h"
#include "render_context.h"

namespace tw::native {
namespace {

static_assert(kWindowSamplers <= kWindowViews, "a cache holds a window of either kind");

bool CreateWindowHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type,
                      std::uint32_t region_size, std::uint32_t width,
                      D3D12_CPU_DESCRIPTOR_HANDLE filler, WindowHeap& heap) {
  heap.heap.Reset();
  heap.filler.Reset();
  D3D12_DESCRIPTOR_HEAP_DESC desc = {};
  desc.Type = type;
  desc.NumDescriptors = (region_size + width) * kFrameSlots;
  desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  D3D12_DESCRIPTOR_HEAP_DESC filler_desc = {};
  filler_desc.Type = type;
  filler_desc.NumDescriptors = width;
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
  heap.region_stride = region_size + width;
  heap.used.assign(kFrameSlots, 0);
  heap.written.assign(kFrameSlots, 0);
  for (std::uint32_t i = 0; i < width; ++i) {
    device->CopyDescriptorsSimple(1, {heap.filler_start.ptr + std::size_t{i} * heap.increment},
                                  filler, type);
  }
  return true;
}

D3D12_CPU_DESCRIPTOR_HANDLE CpuPosition(const WindowHeap& heap, std::uint32_t position) {
  return {heap.cpu_start.ptr + std::size_t{position} * heap.increment};
}

// The positions [from, to) of the slot's region that nothing was written to since it started
// over get the filler, so that a table covering them reads nothing that may die before its list
// has run.
void FillUnwritten(ID3D12Device* device, WindowHeap& heap, std::uint32_t slot, std::uint32_t from,
                   std::uint32_t to) {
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
    std::uint32_t run = 1;
    while (i + run < contents.count && contents.indices[i + run] == contents.indices[i] + run) {
      ++run;
    }
    device->CopyDescriptorsSimple(run, CpuPosition(heap, position + i),
                                  source.CpuHandle(contents.indices[i]), heap.type);
    i += run;
  }
}

}  // namespace

bool CreateDescriptorWindows(RenderContext& context) {
  ID3D12Device* device = context.device.Get();
  DescriptorWindows& windows = context.windows;
  return CreateWindowHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kViewRegionSize,
                          kWindowViews, context.view_heap.CpuHandle(context.null_2d_view),
                          windows.views) &&
         CreateWindowHeap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER,
                          kShaderVisibleSamplers / kFrameSlots - kWindowSamplers, kWindowSamplers,
                          context.sampler_heap.CpuHandle(context.default_sampler),
                          windows.samplers);
}

void SetWindowHeaps(RenderContext& context) {
  ID3D12DescriptorHeap* heaps[] = {context.windows.views.heap.Get(),
                                   context.windows.samplers.heap.Get()};
  context.frame_list->SetDescriptorHeaps(2, heaps);
}

void RestartWindowRegions(RenderContext& context, std::uint32_t slot) {
  DescriptorWindows& windows = context.windows;
  for (WindowHeap* heap : {&windows.views, &windows.samplers}) {
    if (slot >= heap->used.size()) continue;
    heap->used[slot] = 0;
    heap->written[slot] = 0;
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

std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> WindowFor(
    RenderContext& context, WindowHeap& heap, const DescriptorHeap& source, WindowCache& cache,
    const WindowContents& contents, std::uint32_t covered, std::uint32_t& copied, bool& split) {
  if (HoldsContents(cache, contents)) return cache.start;
  return CopyWindow(context, heap, source, cache, contents, covered, copied, split);
}

std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> CopyWindow(
    RenderContext& context, WindowHeap& heap, const DescriptorHeap& source, WindowCache& cache,
    const WindowContents& contents, std::uint32_t covered, std::uint32_t& copied, bool& split) {
  if (contents.count > heap.width || covered > heap.width || contents.count > heap.region_size) {
    return std::nullopt;
  }
  const std::uint32_t slot = context.current_slot;
  if (!RegionHasRoom(context, heap, contents.count)) {
    // Every window of the region may still be read by what the frame recorded so far.
    if (!SplitFrame(context)) return std::nullopt;
    split = true;
  }
  const std::uint32_t offset = heap.used[slot];
  const std::uint32_t position = slot * heap.region_stride + offset;
  heap.used[slot] += contents.count;
  ID3D12Device* device = context.device.Get();
  CopyContents(device, heap, position, source, contents);
  heap.written[slot] = std::max(heap.written[slot], heap.used[slot]);
  FillUnwritten(device, heap, slot, heap.used[slot], offset + covered);
  copied += contents.count;
  cache.valid = true;
  cache.count = contents.count;
  std::copy_n(contents.indices, contents.count, cache.indices);
  std::copy_n(contents.stamps, contents.count, cache.stamps);
  cache.start = {heap.gpu_start.ptr + std::uint64_t{position} * heap.increment};
  return cache.start;
}

}  // namespace tw::native
