#include "blit_pso.h"

#include <fmt/format.h>

#include "blit.h"
#include "frame_recording.h"
#include "gpu_marker.h"
#include "present_blit.h"
#include "render_context.h"
#include "renderer_settings.h"
#include "rex/core_log.h"

namespace tw::native {

ID3D12PipelineState* BlitPipelines::Get(RenderContext& context, DXGI_FORMAT format) {
  auto found = pipelines_.find(format);
  if (found != pipelines_.end()) return found->second.Get();
  ComPtr<ID3D12PipelineState> pipeline;
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = rex::ui::d3d12::TrianglePipelineDesc(
      context.blit_root_signature.Get(), context.blit_vertex_shader.Get(),
      context.blit_pixel_shader.Get(), format);
  if (FAILED(
          context.device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, &pipeline))) {
    rex::corelog::Error("Native renderer: blit PSO for format {} failed",
                        static_cast<std::uint32_t>(format));
    return nullptr;
  }
  return pipelines_.emplace(format, std::move(pipeline)).first->second.Get();
}

void BlitPso(RenderContext& context, BlitPipelines& pipelines, std::uint32_t gamma_ramp_view,
             std::uint32_t source_view, D3D12_CPU_DESCRIPTOR_HANDLE rtv, DXGI_FORMAT format,
             std::uint32_t width, std::uint32_t height, std::uint32_t mode) {
  ID3D12PipelineState* pipeline = pipelines.Get(context, format);
  if (!pipeline) return;
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  const D3D12_VIEWPORT viewport = {0, 0, static_cast<float>(width), static_cast<float>(height),
                                   0, 1};
  list->RSSetViewports(1, &viewport);
  const D3D12_RECT scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  list->RSSetScissorRects(1, &scissor);
  list->SetPipelineState(pipeline);
  list->SetGraphicsRootSignature(context.blit_root_signature.Get());
  list->SetGraphicsRootDescriptorTable(kBlitSourceParameter,
                                       context.view_heap.GpuHandle(source_view));
  const std::uint32_t ramp = gamma_ramp_view != kNoDescriptor ? gamma_ramp_view : source_view;
  list->SetGraphicsRootDescriptorTable(kBlitGammaRampParameter, context.view_heap.GpuHandle(ramp));
  list->SetGraphicsRoot32BitConstant(kBlitModeParameter, mode, 0);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (GpuMarkersSetting().load()) {
    const std::int64_t ramp_marker =
        gamma_ramp_view == kNoDescriptor ? -1 : std::int64_t{gamma_ramp_view};
    SetGpuMarker(fmt::format("blit mode {} src srv {} lut srv {} {}x{} fmt {}", mode, source_view,
                             ramp_marker, width, height, static_cast<std::uint32_t>(format))
                     .c_str());
  }
  list->DrawInstanced(3, 1, 0, 0);
  ResetBindings();
}

void BlitPso(std::uint32_t source_view, D3D12_CPU_DESCRIPTOR_HANDLE rtv, DXGI_FORMAT format,
             std::uint32_t width, std::uint32_t height, std::uint32_t mode) {
  BlitPso(Context(), ProcessBlitPipelines(), ProcessPresentState().gamma_ramp_view, source_view,
          rtv, format, width, height, mode);
}

}  // namespace tw::native
