// The full-target blit's shaders and root signature, shared by the present and the resolves:
// table t0 (the source), one root constant at b0 (the mode bits), table t1 (the display gamma
// ramp), all seen by the pixel stage; static samplers s0 (linear) and s1 (nearest texel, for
// mode 8), both clamped and at mip level 0.
#pragma once

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

struct RenderContext;

// Root parameter indices of the blit root signature.
enum BlitRootParameter : unsigned {
  kBlitSourceParameter = 0,
  kBlitModeParameter = 1,
  kBlitGammaRampParameter = 2,
};

// Mode bits of the blit (combinable).
enum BlitMode : std::uint32_t {
  kBlitTo7e3 = 1,
  kBlitSaturateAlpha = 2,
  kBlitGammaRamp = 4,
  kBlitNearest = 8,
  // The source has the target's size, so that every pixel hits a texel centre, where the
  // filtered sample is the texel: the blit may load it instead (PSMain filters all the same).
  kBlitSourceTexels = 16,
};

// The pixel shader that does the mode's work: PSCopy for mode 0, PSGammaRamp for mode 4 alone,
// PSCopyTexels and PSGammaRampTexels for those with mode 16, PSMain for every other mode.
ID3DBlob* BlitPixelShader(const RenderContext& context, std::uint32_t mode);

// Compiles the blit shaders and creates the blit root signature in the context; false when a
// shader does not compile (logged) or the root signature cannot be made.
bool CompileBlit(RenderContext& context);

}  // namespace tw::native
