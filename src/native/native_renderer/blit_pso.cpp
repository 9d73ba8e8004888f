/*
 * Records a full-target blit into the frame's command list: it finds or creates the pipeline,
 * places the source and gamma ramp views where the shader can read them, then binds everything and
 * draws one triangle. A missing pipeline or a failed placement of the views skips the draw, and
 * the caller is not told. The blit leaves its own pipeline, root signature and target on the list,
 * so it ends with ResetBindings.
 */
#include "blit_pso.h"

#include <fmt/format.h>

#include <atomic>
#include <optional>

#include "../message_budget.h"
#include "blit.h"
#include "descriptor_windows.h"
#include "frame_recording.h"
#include "gpu_marker.h"
#include "present_blit.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

constexpr std::uint32_t kMissingSourceWarnings = 8;
// This limits the log, not the count: missing_views still goes up for every bad source once the
// eight warnings are spent.
MessageBudget missing_source_warnings_left{kMissingSourceWarnings};

// The descriptors of the blit's two tables, each covering one view.
struct BlitTables {
  D3D12_GPU_DESCRIPTOR_HANDLE source;
  D3D12_GPU_DESCRIPTOR_HANDLE gamma_ramp;
};

// The source view and the gamma ramp's (the source again without a live ramp): a window of the
// two, or their positions in the whole heap's mirror. A source that is no live 2D view is read
// as the null 2D view, counted and warned about.
std::optional<BlitTables> BlitWindow(RenderContext& context, std::uint32_t source_view,
                                     std::uint32_t gamma_ramp_view) {
  const DescriptorHeap& views = context.view_heap;
  WindowContents contents;
  contents.count = 2;
  contents.indices[0] = source_view;
  // The stamp tells the view's kind here and later travels with the index to the mirror or window,
  // so the two are always replaced together.
  contents.stamps[0] = views.Stamp(source_view);
  if (DescriptorHeap::KindOf(contents.stamps[0]) != DescriptorKind::kTexture2D) {
    WindowCounters().missing_views.fetch_add(1);
    if (TakeBudget(missing_source_warnings_left)) {
      rex::corelog::Warning(
          "Native renderer: blit source view {} is not a live 2D view: the blit reads the null "
          "view",
          source_view);
    }
    contents.indices[0] = context.null_2d_view;
    contents.stamps[0] = views.Stamp(context.null_2d_view);
  }
  // A missing ramp is neither counted nor warned about. Its slot repeats the source as settled
  // above: source 57 without a ramp gives 57 and 57, and a dead source gives the null view twice.
  const std::uint64_t ramp_stamp = views.Stamp(gamma_ramp_view);
  const bool ramp = DescriptorHeap::KindOf(ramp_stamp) == DescriptorKind::kTexture2D;
  contents.indices[1] = ramp ? gamma_ramp_view : contents.indices[0];
  contents.stamps[1] = ramp ? ramp_stamp : contents.stamps[0];
  WindowHeap& heap = context.windows.views;
  std::uint32_t& copied = CurrentFrameCounters().window_views;
  if (context.windows.layout.whole_heap) {
    bool current = true;
    for (std::uint32_t i = 0; i < 2; ++i) {
      // The &= does not short-circuit, so the second view is looked at even when the first is not
      // current.
      current &= MirrorHolds(context, heap, views, contents.indices[i], contents.stamps[i], copied);
    }
    // The positions are asked for only after a split that was needed, so they match the state the
    // draw is recorded in. If the split fails, the blit is dropped.
    if (!current && !SplitFrame(context)) return std::nullopt;
    return BlitTables{RegionPosition(context, heap, contents.indices[0]),
                      RegionPosition(context, heap, contents.indices[1])};
  }
  // WindowFor needs this output, but it is not read: BlitPso binds its target, pipeline and root
  // arguments after this call in either case.
  bool split = false;
  // Each of the blit's two tables covers one descriptor.
  const std::optional<D3D12_GPU_DESCRIPTOR_HANDLE> window = WindowFor(
      context, heap, views, context.windows.blit_views, contents, contents.count, copied, split);
  if (!window) return std::nullopt;
  // The ramp's slot directly follows the source's: with an increment of 32, a window at 6400 puts
  // the ramp at 6432.
  return BlitTables{*window, {window->ptr + heap.increment}};
}

}  // namespace

ID3D12PipelineState* BlitPipelines::Get(RenderContext& context, DXGI_FORMAT format,
                                        std::uint32_t mode) {
  ID3DBlob* pixel_shader = BlitPixelShader(context, mode);
  // The key holds the shader, not the mode, so modes 1, 2 and 3, which all use the general shader,
  // share one pipeline per format. The blob's address identifies the shader, so entries fit only
  // the blobs the context held when they were made.
  auto found = pipelines_.find({format, pixel_shader});
  if (found != pipelines_.end()) return found->second.Get();
  ComPtr<ID3D12PipelineState> pipeline;
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = rex::ui::d3d12::TrianglePipelineDesc(
      context.blit_root_signature.Get(), context.blit_vertex_shader.Get(), pixel_shader, format);
  if (FAILED(
          context.device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, &pipeline))) {
    rex::corelog::Error("Native renderer: blit PSO for format {} failed",
                        static_cast<std::uint32_t>(format));
    // Nothing is stored for a failure, so the next blit with the same key tries again and logs
    // again.
    return nullptr;
  }
  return pipelines_.emplace(std::pair{format, pixel_shader}, std::move(pipeline))
      .first->second.Get();
}

// Records no resource barriers itself, so the target must already be a render target and the
// source readable by the pixel stage.
void BlitPso(RenderContext& context, BlitPipelines& pipelines, std::uint32_t gamma_ramp_view,
             std::uint32_t source_view, D3D12_CPU_DESCRIPTOR_HANDLE rtv, DXGI_FORMAT format,
             std::uint32_t width, std::uint32_t height, std::uint32_t mode) {
  ID3D12PipelineState* pipeline = pipelines.Get(context, format, mode);
  if (!pipeline) return;
  // The window comes first: a frame split on the way drops what the list had bound.
  const std::optional<BlitTables> tables = BlitWindow(context, source_view, gamma_ramp_view);
  if (!tables) return;
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  const D3D12_VIEWPORT viewport = {0, 0, static_cast<float>(width), static_cast<float>(height),
                                   0, 1};
  list->RSSetViewports(1, &viewport);
  // Direct3D 12 always applies the scissor test, so without this the draw would be cut to the
  // list's previous rectangle, or to nothing on a fresh list.
  const D3D12_RECT scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  list->RSSetScissorRects(1, &scissor);
  list->SetPipelineState(pipeline);
  // This has to precede the tables and the constant, because changing the root signature
  // invalidates the root arguments set before it.
  list->SetGraphicsRootSignature(context.blit_root_signature.Get());
  list->SetGraphicsRootDescriptorTable(kBlitSourceParameter, tables->source);
  list->SetGraphicsRootDescriptorTable(kBlitGammaRampParameter, tables->gamma_ramp);
  list->SetGraphicsRoot32BitConstant(kBlitModeParameter, mode, 0);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (GpuMarkersSetting().load()) {
    // A signed 64-bit value holds every 32-bit view index as well as the -1 that stands for no
    // ramp.
    const std::int64_t ramp_marker =
        gamma_ramp_view == kNoDescriptor ? -1 : std::int64_t{gamma_ramp_view};
    SetGpuMarker(fmt::format("blit mode {} src srv {} lut srv {} {}x{} fmt {}", mode, source_view,
                             ramp_marker, width, height, static_cast<std::uint32_t>(format))
                     .c_str());
  }
  list->DrawInstanced(3, 1, 0, 0);
  ResetBindings();
}

// Blits with the process-wide context, pipeline cache and the present's current gamma ramp, which
// is handed over whatever the mode.
void BlitPso(std::uint32_t source_view, D3D12_CPU_DESCRIPTOR_HANDLE rtv, DXGI_FORMAT format,
             std::uint32_t width, std::uint32_t height, std::uint32_t mode) {
  BlitPso(Context(), ProcessBlitPipelines(), ProcessPresentState().gamma_ramp_view, source_view,
          rtv, format, width, height, mode);
}

}  // namespace tw::native
