// The views that stand in for textures a draw does not bind: the 1 × 1 white texture's view and
// null 2D, 3D and cube views (which read as zeros), the first four of a fresh view heap; and the
// default sampler, the first of a fresh sampler heap.
#pragma once

namespace tw::native {

struct RenderContext;

// Creates the white texture "TW1 white 1x1" (R8G8B8A8, in the copy-destination state until the
// first frame fills it) and the four views in the context's view heap, and the default sampler
// (linear, clamped) in its sampler heap; false when a texture cannot be created.
bool CreateDefaultViews(RenderContext& context);

}  // namespace tw::native
