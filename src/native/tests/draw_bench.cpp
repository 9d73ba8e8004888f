// Per-draw CPU cost on the Direct3D 12 device, in two cases of 5,000 draws recorded through
// ExecuteDraw, each against a bare loop that records the Direct3D 12 calls such a draw makes
// with the same bytes copied into the upload ring (the changed vertex constants with their
// 32-bit swap, the 784-byte per-draw block) and the same descriptor copies, on the same device
// and frame list in this run:
//   - one pipeline, the vertex constants changing at every draw, two textures fetched (the
//     draws share one descriptor window);
//   - one pipeline, a new texture of 300 at every draw, so that every draw copies a new window.
// Only the recording is timed, and no frame list is executed. Each figure is the best of several
// interleaved runs, which keeps other work on the machine out of it.
//
// usage: native_draw_bench
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "draw_scene.h"
#include "fake_presenter.h"
#include "native_graphics_system.h"
#include "native_renderer/draw_constants.h"
#include "native_renderer/draw_execution.h"
#include "native_renderer/draw_windows.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/render_context.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/root_signature.h"
#include "native_renderer/texture_objects.h"
#include "rex/memory/byte_order.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace {

namespace native = tw::native;
using Clock = std::chrono::steady_clock;
using Fetch = std::array<std::uint32_t, 6>;

constexpr int kRuns = 9;
constexpr std::uint32_t kDraws = 5000;
constexpr std::uint32_t kTextures = 300;
// Guest texture objects of the 300 textures: keys of the texture-object map only.
constexpr std::uint32_t kTextureObjects = 0x4F000000;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool OpenFrame() {
  native::RecordScope scope("native_draw_bench");
  return native::BeginFrame();
}

// Ends the frame without running it, as the upload benchmark does: only the recording is
// measured, and the software rasterizer would take far longer to run 5,000 draws than to record
// them. The next frame starts on the same slot.
void EndFrame() {
  native::RenderContext& context = native::Context();
  native::RecordScope scope("native_draw_bench");
  context.frame_list->Close();
  context.frame_open = false;
  native::ResetBindings();
  native::RendererFrameNumber().fetch_add(1);
}

// What the game changes before each draw of a case.
struct Case {
  const char* name;
  bool new_vertex_constants;  // at every draw
  std::function<void(std::uint32_t draw)> change;
  // Descriptors of the draw's view window, for the bare loop; empty: the draws share one.
  std::function<std::vector<std::uint32_t>(std::uint32_t draw)> window;
};

// The 5,000 draws through the renderer; false when any was skipped or a window was copied where
// none should be (or not copied where one should).
bool RecordThroughRenderer(const Case& c, double& seconds) {
  if (!OpenFrame()) return false;
  seconds = Seconds([&] {
    for (std::uint32_t draw = 0; draw < kDraws; ++draw) {
      c.change(draw);
      native::OnDrawVertices(4, 0, 3);
    }
  });
  const native::FrameCounters& counters = native::CurrentFrameCounters();
  const std::uint32_t window = native::kWindowFirstTexture + (c.window ? 1 : 2);
  const bool recorded = counters.draws == kDraws && counters.skipped_draws == 0 &&
                        counters.window_views == window * (c.window ? kDraws : 1);
  EndFrame();
  return recorded;
}

// What the renderer bound, for the bare loop: its pipeline, target view and vertex buffer, and
// the windows of the draw.
struct Bound {
  ID3D12PipelineState* pipeline = nullptr;
  D3D12_VERTEX_BUFFER_VIEW vertex_view = {};
  D3D12_CPU_DESCRIPTOR_HANDLE target_view = {};
  std::vector<std::uint32_t> window;    // the shared view window's descriptors
  std::vector<std::uint32_t> samplers;  // the sampler window's
};

// The same draws as bare Direct3D 12 calls, with the pipeline, targets and vertex buffer the
// renderer used; each draw copies its view window into the slot's region when the case has one
// per draw.
void RecordBare(const Case& c, rex::memory::Memory& memory, const native::testing::DrawScene& scene,
                const Bound& bound, double& seconds) {
  native::RenderContext& context = native::Context();
  if (!OpenFrame()) return;
  ID3D12Device* device = context.device.Get();
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  native::UploadRing& ring = native::CurrentUploadRing(context);
  native::WindowHeap& windows = context.windows.views;
  native::WindowHeap& sampler_windows = context.windows.samplers;
  const std::uint32_t region = context.current_slot * windows.region_stride;
  const std::uint8_t* guest = memory.TranslateVirtual(scene.device);
  native::DrawConstants constants{};
  native::ResetTextureSlots(context.windows, constants);
  const D3D12_VIEWPORT viewport = {0, 0, 4, 4, 0, 1};
  const D3D12_RECT scissor = {0, 0, 4, 4};
  // Runs of neighbouring indices in one call, as the renderer copies them, then the filler over
  // what the window's table covers past them and no window wrote before.
  const auto copy = [&](const native::WindowHeap& heap, const native::DescriptorHeap& source,
                        const std::vector<std::uint32_t>& indices, std::uint32_t position,
                        std::uint32_t& written) {
    for (std::size_t i = 0; i < indices.size();) {
      std::size_t run = 1;
      while (i + run < indices.size() && indices[i + run] == indices[i] + run) ++run;
      device->CopyDescriptorsSimple(
          static_cast<UINT>(run), {heap.cpu_start.ptr + std::size_t{position + i} * heap.increment},
          source.CpuHandle(indices[i]), heap.type);
      i += run;
    }
    const std::uint32_t from =
        std::max<std::uint32_t>(written, position + static_cast<std::uint32_t>(indices.size()));
    const std::uint32_t to = position + heap.width;
    if (from < to) {
      device->CopyDescriptorsSimple(to - from,
                                    {heap.cpu_start.ptr + std::size_t{from} * heap.increment},
                                    heap.filler_start, heap.type);
      written = to;
    }
    return D3D12_GPU_DESCRIPTOR_HANDLE{heap.gpu_start.ptr +
                                       std::uint64_t{position} * heap.increment};
  };
  seconds = Seconds([&] {
    list->OMSetRenderTargets(1, &bound.target_view, FALSE, nullptr);
    list->SetPipelineState(bound.pipeline);
    list->SetGraphicsRootSignature(context.root_signature.Get());
    std::uint32_t position = region;
    std::uint32_t view_written = region;
    list->SetGraphicsRootDescriptorTable(
        native::kViewTableParameter,
        copy(windows, context.view_heap, bound.window, position, view_written));
    position += static_cast<std::uint32_t>(bound.window.size());
    const std::uint32_t sampler_region = context.current_slot * sampler_windows.region_stride;
    std::uint32_t sampler_written = sampler_region;
    list->SetGraphicsRootDescriptorTable(native::kSamplerTableParameter,
                                         copy(sampler_windows, context.sampler_heap, bound.samplers,
                                              sampler_region, sampler_written));
    const std::uint64_t pixel_offset =
        ring.Allocate(native::kConstantBlockSize, native::kConstantBufferAlignment).value_or(0);
    rex::memory::copy_and_swap_32_unaligned(ring.mapped + pixel_offset,
                                            guest + native::kPixelConstantsOffset,
                                            native::kConstantBlockSize / 4);
    std::uint64_t vertex_offset = 0;
    const std::uint64_t base = ring.resource->GetGPUVirtualAddress();
    for (std::uint32_t draw = 0; draw < kDraws; ++draw) {
      c.change(draw);
      list->RSSetViewports(1, &viewport);
      list->RSSetScissorRects(1, &scissor);
      if (c.window) {
        const std::vector<std::uint32_t> views = c.window(draw);
        list->SetGraphicsRootDescriptorTable(
            native::kViewTableParameter,
            copy(windows, context.view_heap, views, position, view_written));
        position += static_cast<std::uint32_t>(views.size());
      }
      if (c.new_vertex_constants || draw == 0) {
        vertex_offset =
            ring.Allocate(native::kConstantBlockSize, native::kConstantBufferAlignment).value_or(0);
        rex::memory::copy_and_swap_32_unaligned(ring.mapped + vertex_offset,
                                                guest + native::kVertexConstantsOffset,
                                                native::kConstantBlockSize / 4);
      }
      const std::uint64_t draw_offset =
          ring.Allocate(sizeof(constants), native::kConstantBufferAlignment).value_or(0);
      std::memcpy(ring.mapped + draw_offset, &constants, sizeof(constants));
      list->SetGraphicsRootConstantBufferView(native::kVertexConstantsParameter,
                                              base + vertex_offset);
      list->SetGraphicsRootConstantBufferView(native::kPixelConstantsParameter,
                                              base + pixel_offset);
      list->SetGraphicsRootConstantBufferView(native::kDrawConstantsParameter, base + draw_offset);
      list->SetGraphicsRootConstantBufferView(native::kVertexConstantsMirrorParameter,
                                              base + vertex_offset);
      list->SetGraphicsRootConstantBufferView(native::kPixelConstantsMirrorParameter,
                                              base + pixel_offset);
      list->SetGraphicsRootConstantBufferView(native::kDrawConstantsMirrorParameter,
                                              base + draw_offset);
      list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
      list->IASetVertexBuffers(0, 1, &bound.vertex_view);
      list->DrawInstanced(3, 1, 0, 0);
    }
  });
  EndFrame();
}

// The persistent view of each texture, as the renderer made it.
std::vector<std::uint32_t> ViewsOf(const std::vector<Fetch>& fetches) {
  std::vector<std::uint32_t> views;
  for (std::uint32_t i = 0; i < fetches.size(); ++i) {
    native::GuestTexture* texture = native::InitTextureFromFetch(fetches[i], kTextureObjects + i);
    views.push_back(texture && texture->resource ? texture->view_index : native::kNoDescriptor);
  }
  return views;
}

// Runs the case: a first frame that makes what the draws need, then interleaved timed runs;
// false when a draw was skipped or the renderer's windows were not those of the case.
bool Measure(const Case& c, rex::memory::Memory& memory, const native::testing::DrawScene& scene,
             const Bound& bound) {
  double seconds = 0;
  if (!RecordThroughRenderer(c, seconds)) {
    std::fprintf(stderr, "native_draw_bench: %s: draws were skipped or not bound\n", c.name);
    return false;
  }
  double best_renderer = 1e9;
  double best_bare = 1e9;
  bool recorded = true;
  for (int run = 0; run < kRuns; ++run) {
    recorded &= RecordThroughRenderer(c, seconds);
    best_renderer = std::min(best_renderer, seconds);
    RecordBare(c, memory, scene, bound, seconds);
    best_bare = std::min(best_bare, seconds);
  }
  const double per_draw = best_renderer / kDraws * 1e6;
  const double bare_per_draw = best_bare / kDraws * 1e6;
  std::printf("%-56s %7.2f us   bare D3D12 %7.2f us   ratio %.2f (goal 2)%s\n", c.name, per_draw,
              bare_per_draw, per_draw / bare_per_draw, recorded ? "" : "   DRAWS SKIPPED");
  return recorded;
}

}  // namespace

int main() {
  native::testing::CountingPresenter* presenter = nullptr;
  native::NativeGraphicsSystem system(
      [&] { return native::testing::CountingProvider::Create(&presenter); });
  rex::memory::Memory memory;
  if (system.SetupPresentation(nullptr) != 0 || !native::InitContext() || !memory.Initialize()) {
    std::fprintf(stderr, "native_draw_bench: no Direct3D 12 context or guest memory\n");
    return 1;
  }
  rex::system::KernelState kernel(nullptr, &memory, nullptr);
  native::testing::DrawScene scene;
  if (!native::testing::BuildDrawScene(memory, scene)) {
    std::fprintf(stderr, "native_draw_bench: the draw scene could not be built\n");
    return 1;
  }
  native::testing::CaptureDrawScene(scene);
  native::testing::FetchSceneTextures(memory, scene);

  // The first frame makes the pipeline, the host targets, buffer and textures and the samplers.
  const Case shared = {"ExecuteDraw, 5000 draws, 2 textures, new vs c0",
                       true,
                       [&](std::uint32_t draw) {
                         native::testing::StoreGuestWord(
                             memory, scene.device + native::kVertexConstantsOffset,
                             std::bit_cast<std::uint32_t>(static_cast<float>(draw)));
                       },
                       {}};
  double seconds = 0;
  if (!RecordThroughRenderer(shared, seconds) ||
      native::WindowCounters().zero_texture_binds.load() != 0 ||
      native::WindowCounters().upload_failures.load() != 0) {
    std::fprintf(stderr, "native_draw_bench: draws were skipped or their textures not bound\n");
    return 1;
  }
  Bound bound;
  if (!OpenFrame()) return 1;
  native::OnDrawVertices(4, 0, 3);
  bound.pipeline = native::Bindings().pipeline;
  native::GuestSurface* target = native::Bindings().render_target;
  native::GuestBuffer* vertices = native::FindBuffer(scene.vertex_buffer);
  const native::WindowCache& window = native::Context().windows.draw_views;
  bound.window.assign(window.indices, window.indices + window.count);
  const native::WindowCache& samplers = native::Context().windows.draw_samplers;
  bound.samplers.assign(samplers.indices, samplers.indices + samplers.count);
  EndFrame();
  if (!bound.pipeline || !target || !vertices || !vertices->resource) return 1;
  bound.vertex_view = {vertices->resource->GetGPUVirtualAddress(), 24, 8};
  bound.target_view = native::Context().rtv_heap.CpuHandle(target->target_view);
  bool recorded = Measure(shared, memory, scene, bound);

  // Slot 0 fetches one of 300 textures per draw, slot 1 nothing.
  const std::vector<Fetch> fetches = native::testing::BuildColourTextures(memory, kTextures);
  for (std::uint32_t i = 0; i < 6; ++i) {
    native::testing::StoreGuestWord(memory,
                                    scene.device + native::kFetchConstantsOffset + 24 + 4 * i, 0);
  }
  native::CaptureTexture(1, 0);
  const auto fetch = [&](std::uint32_t draw) {
    const std::uint32_t texture = draw % kTextures;
    native::testing::FetchColourTexture(memory, scene, fetches[texture]);
    native::CaptureTexture(0, kTextureObjects + texture);
  };
  std::vector<std::uint32_t> views;
  const Case own = {"ExecuteDraw, 5000 draws, 300 textures, a new window each", false, fetch,
                    [&](std::uint32_t draw) {
                      std::vector<std::uint32_t> window(
                          bound.window.begin(), bound.window.begin() + native::kWindowFirstTexture);
                      window.push_back(views[draw % kTextures]);
                      return window;
                    }};
  if (!RecordThroughRenderer(own, seconds)) {
    std::fprintf(stderr, "native_draw_bench: the 300 textures were not bound\n");
    return 1;
  }
  views = ViewsOf(fetches);
  if (std::count(views.begin(), views.end(), native::kNoDescriptor) != 0) return 1;
  recorded &= Measure(own, memory, scene, bound);
  return recorded ? 0 : 1;
}
