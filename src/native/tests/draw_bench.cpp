// Per-draw CPU cost on the Direct3D 12 device: 5,000 draws recorded through ExecuteDraw (one
// pipeline, the vertex constants changing at every draw, two textures fetched) against a bare
// loop that records the Direct3D 12 calls such a draw makes, with the same bytes copied into the
// upload ring (the changed vertex constants with their 32-bit swap, the 784-byte per-draw block),
// on the same device and frame list in this run. Only the recording is timed, and no frame list
// is executed. Each figure is the best of several interleaved runs, which keeps
// other work on the machine out of it.
//
// usage: native_draw_bench
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "draw_scene.h"
#include "fake_presenter.h"
#include "native_graphics_system.h"
#include "native_renderer/draw_constants.h"
#include "native_renderer/draw_execution.h"
#include "native_renderer/draw_windows.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_context.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/root_signature.h"
#include "rex/memory/byte_order.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"

namespace {

namespace native = tw::native;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 9;
constexpr std::uint32_t kDraws = 5000;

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

// The game's change of a vertex constant before each draw.
void ChangeVertexConstant(rex::memory::Memory& memory, const native::testing::DrawScene& scene,
                          std::uint32_t draw) {
  native::testing::StoreGuestWord(memory, scene.device + native::kVertexConstantsOffset,
                                  std::bit_cast<std::uint32_t>(static_cast<float>(draw)));
}

// The 5,000 draws through the renderer; false when any was skipped.
bool RecordThroughRenderer(rex::memory::Memory& memory, const native::testing::DrawScene& scene,
                           double& seconds) {
  if (!OpenFrame()) return false;
  seconds = Seconds([&] {
    for (std::uint32_t draw = 0; draw < kDraws; ++draw) {
      ChangeVertexConstant(memory, scene, draw);
      native::OnDrawVertices(4, 0, 3);
    }
  });
  const bool recorded = native::CurrentFrameCounters().draws == kDraws &&
                        native::CurrentFrameCounters().skipped_draws == 0;
  EndFrame();
  return recorded;
}

// The same draws as bare Direct3D 12 calls, with the pipeline, targets and vertex buffer the
// renderer used.
void RecordBare(rex::memory::Memory& memory, const native::testing::DrawScene& scene,
                ID3D12PipelineState* pipeline, const D3D12_VERTEX_BUFFER_VIEW& vertex_view,
                D3D12_CPU_DESCRIPTOR_HANDLE target_view, double& seconds) {
  native::RenderContext& context = native::Context();
  if (!OpenFrame()) return;
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  native::UploadRing& ring = native::CurrentUploadRing(context);
  const std::uint8_t* device = memory.TranslateVirtual(scene.device);
  native::DrawConstants constants{};
  native::ResetTextureSlots(constants);
  const D3D12_VIEWPORT viewport = {0, 0, 4, 4, 0, 1};
  const D3D12_RECT scissor = {0, 0, 4, 4};
  seconds = Seconds([&] {
    list->OMSetRenderTargets(1, &target_view, FALSE, nullptr);
    list->SetPipelineState(pipeline);
    list->SetGraphicsRootSignature(context.root_signature.Get());
    list->SetGraphicsRootDescriptorTable(native::kViewTableParameter, context.view_heap.gpu_start);
    list->SetGraphicsRootDescriptorTable(native::kSamplerTableParameter,
                                         context.sampler_heap.gpu_start);
    const std::uint64_t pixel_offset =
        ring.Allocate(native::kConstantBlockSize, native::kConstantBufferAlignment).value_or(0);
    rex::memory::copy_and_swap_32_unaligned(ring.mapped + pixel_offset,
                                            device + native::kPixelConstantsOffset,
                                            native::kConstantBlockSize / 4);
    const std::uint64_t base = ring.resource->GetGPUVirtualAddress();
    for (std::uint32_t draw = 0; draw < kDraws; ++draw) {
      ChangeVertexConstant(memory, scene, draw);
      list->RSSetViewports(1, &viewport);
      list->RSSetScissorRects(1, &scissor);
      const std::uint64_t vertex_offset =
          ring.Allocate(native::kConstantBlockSize, native::kConstantBufferAlignment).value_or(0);
      rex::memory::copy_and_swap_32_unaligned(ring.mapped + vertex_offset,
                                              device + native::kVertexConstantsOffset,
                                              native::kConstantBlockSize / 4);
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
      list->IASetVertexBuffers(0, 1, &vertex_view);
      list->DrawInstanced(3, 1, 0, 0);
    }
  });
  EndFrame();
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
  double seconds = 0;
  if (!RecordThroughRenderer(memory, scene, seconds) ||
      native::WindowCounters().zero_texture_binds.load() != 0 ||
      native::WindowCounters().upload_failures.load() != 0) {
    std::fprintf(stderr, "native_draw_bench: draws were skipped or their textures not bound\n");
    return 1;
  }
  // What the renderer bound, for the bare loop: its pipeline, target view and vertex buffer.
  if (!OpenFrame()) return 1;
  native::OnDrawVertices(4, 0, 3);
  ID3D12PipelineState* pipeline = native::Bindings().pipeline;
  native::GuestSurface* target = native::Bindings().render_target;
  native::GuestBuffer* vertices = native::FindBuffer(scene.vertex_buffer);
  EndFrame();
  if (!pipeline || !target || !vertices || !vertices->resource) return 1;
  const D3D12_VERTEX_BUFFER_VIEW vertex_view = {vertices->resource->GetGPUVirtualAddress(), 24, 8};
  const D3D12_CPU_DESCRIPTOR_HANDLE target_view =
      native::Context().rtv_heap.CpuHandle(target->target_view);

  double best_renderer = 1e9;
  double best_bare = 1e9;
  bool recorded = true;
  for (int run = 0; run < kRuns; ++run) {
    recorded &= RecordThroughRenderer(memory, scene, seconds);
    best_renderer = std::min(best_renderer, seconds);
    RecordBare(memory, scene, pipeline, vertex_view, target_view, seconds);
    best_bare = std::min(best_bare, seconds);
  }
  const double per_draw = best_renderer / kDraws * 1e6;
  const double bare_per_draw = best_bare / kDraws * 1e6;
  std::printf("%-48s %7.2f us   bare D3D12 %7.2f us   ratio %.2f (goal 2)%s\n",
              "ExecuteDraw, 5000 draws, 2 textures, new vs c0", per_draw, bare_per_draw,
              per_draw / bare_per_draw, recorded ? "" : "   DRAWS SKIPPED");
  return recorded ? 0 : 1;
}
