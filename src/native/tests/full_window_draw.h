// The draw that reads a full descriptor window: thirteen textures after the three null views and
// fifteen samplers after the default sampler, from indices spread over both heaps up to their
// last, drawn by the draw-bindings shader against a draw root signature (the renderer's, or one
// with ranges of other widths). The draw-bindings test and the binding probe share it.
#pragma once

#include <vector>

#include "native_renderer/draw_windows.h"
#include "native_renderer/render_context.h"

namespace tw::native::testing {

struct FullWindowDraw {
  DrawConstants constants;  // the slots' window positions
  DrawWindows windows;
  // What the shader wrote: the three constant buffers, then the sum of the null views, the first
  // texture, the last view through the last sampler and ten times through the default one.
  std::vector<float> texel;
};

// The texel of a draw that read every descriptor right.
inline const std::vector<float> kFullWindowTexel = {0.25f, 0.5f, 0.75f, 2.625f};

// Makes the descriptors and windows on the context and draws; the texel is empty when a piece
// could not be made.
FullWindowDraw DrawFullWindow(RenderContext& context, ID3D12RootSignature* signature);

}  // namespace tw::native::testing
