// Binding the game's render targets for a draw or a clear: the captured colour and depth
// surfaces with their host textures, their barriers, the viewport and the scissor rectangle.
#pragma once

namespace tw::native {

// Binds the captured colour and depth surfaces and the viewport; false when neither binds.
bool BindTargets();
// The same; with skip_edram_sync the colour target does not take over what another target
// wrote into its EDRAM tiles first (a clear is about to overwrite it). The bound records are in
// Bindings(). Under the recording lock, frame open.
bool BindTargets(bool skip_edram_sync);

}  // namespace tw::native
