// The draw root signature, the binding contract of every draw pipeline:
//   0, 1, 2  root constant buffers b0, b1, b2 in space 4: vertex constants, pixel constants and
//            the per-draw block;
//   3        the draw's view window as four aliased ranges at t0, in spaces 0, 1, 2, 6 (2D, 3D
//            and cube views, and a space of the cache shaders' own);
//   4        the draw's sampler window: a range at s0 in space 0, then one at s0 in space 3;
//   5, 6, 7  the same three constant buffers again, at b0, b1, b2 in space 0.
// Every range is as wide as the windows, or the heaps, of the context's layout
// (binding_layout.h). Shader model 5.0 (what this platform
// compiles and vkd3d runs) cannot name a register space, so the space-0 entries let our own
// shaders read what the renderer binds: the constants at b0-b2, the view at window position i as
// t<i> and the sampler at window position i as s<i>. vkd3d reads an aliased space-0 sampler
// range only when it is the table's first.
#pragma once

#include <cstdint>

#include "com_ptr.h"

namespace tw::native {

struct RenderContext;

// Root parameter indices of the draw root signature.
enum DrawRootParameter : unsigned {
  kVertexConstantsParameter = 0,
  kPixelConstantsParameter = 1,
  kDrawConstantsParameter = 2,
  kViewTableParameter = 3,
  kSamplerTableParameter = 4,
  kVertexConstantsMirrorParameter = 5,
  kPixelConstantsMirrorParameter = 6,
  kDrawConstantsMirrorParameter = 7,
};

// Builds the draw root signature of the context's layout into the context; false when it cannot
// be serialized (logged) or created.
bool CreateRootSignature(RenderContext& context);
// The same layout with ranges of the given widths (the binding probe tries wider ones); null
// when it cannot be serialized (logged) or created.
ComPtr<ID3D12RootSignature> CreateDrawRootSignature(ID3D12Device* device, std::uint32_t views,
                                                    std::uint32_t samplers);

}  // namespace tw::native
