// The full-target blit as the renderer records it: one pipeline per target format and blit pixel
// shader over the blit shaders and root signature, and the draw of one triangle that covers the
// target. The present, the resolves and the EDRAM transfers use it.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "com_ptr.h"

namespace tw::native {

struct RenderContext;

// The blit pipelines of one context, by render-target format and the pixel shader of the mode
// (BlitPixelShader): made on first use and kept.
class BlitPipelines {
 public:
  // The pipeline for blits in the mode into targets of the format; null, with an error logged,
  // when it cannot be made (the next call tries again).
  ID3D12PipelineState* Get(RenderContext& context, DXGI_FORMAT format, std::uint32_t mode = 0);
  std::size_t size() const { return pipelines_.size(); }

 private:
  std::map<std::pair<DXGI_FORMAT, ID3DBlob*>, ComPtr<ID3D12PipelineState>> pipelines_;
};

// The process's blit pipelines (file-scope state).
BlitPipelines& ProcessBlitPipelines();

// Records on the context's open frame list the blit of the source (a view-heap index) into the
// render-target view, a target of the format and size, with the mode bits (BlitMode). The
// gamma ramp table reads the view at gamma_ramp_view, or the source again when that is
// kNoDescriptor. Draws nothing when the pipeline cannot be made. Afterwards the draw path's
// binding cache is reset, since the blit replaced its target, pipeline and root signature.
// Call under the recording lock.
void BlitPso(RenderContext& context, BlitPipelines& pipelines, std::uint32_t gamma_ramp_view,
             std::uint32_t source_view, D3D12_CPU_DESCRIPTOR_HANDLE rtv, DXGI_FORMAT format,
             std::uint32_t width, std::uint32_t height, std::uint32_t mode);

// The same on the process's context, with the present's display gamma ramp.
void BlitPso(std::uint32_t source_view, D3D12_CPU_DESCRIPTOR_HANDLE rtv, DXGI_FORMAT format,
             std::uint32_t width, std::uint32_t height, std::uint32_t mode);

}  // namespace tw::native
