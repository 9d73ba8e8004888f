// Markers on the frame's command list that name what the renderer records (draws, clears,
// resolves, the blit), for GPU debuggers and the device-removed breadcrumbs.
#pragma once

namespace tw::native {

// Puts the text, widened to 16-bit characters, on the open frame command list as a marker, when
// tw_native_gpu_markers was on at the first call; otherwise does nothing. Called under the
// recording lock.
void SetGpuMarker(const char* text);

}  // namespace tw::native
