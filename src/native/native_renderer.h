// The native renderer as the rest of the program calls it: the frame end of the swap, the
// present blit and submission that the graphics system's refresh runs, the statistics text and
// the GPU-loss diagnostics.
#pragma once

#include <cstdint>
#include <string>

#include "native_renderer/renderer_counters.h"

struct ID3D12CommandList;
struct ID3D12Fence;
struct ID3D12Resource;

namespace tw::native {

// Ends the renderer's frame at the guest's swap (front buffer: the guest texture object) and
// returns its counters.
FrameCounters OnSwap(std::uint32_t front_buffer);

// Submits the open frame; nothing when no frame is open.
void SubmitFrame();

// The fence value that marks a submission done, on the renderer's fence; no fence when nothing
// ran, nor when the lists ran and their signal failed: `signal_failure` (an HRESULT) is then that
// failure, nothing will mark them done, and the device counts as lost.
struct FrameSubmission {
  ID3D12Fence* fence = nullptr;
  std::uint64_t value = 0;
  std::int32_t signal_failure = 0;
};
// The same for the present: the presenter's list (none for null) runs in the frame's submission,
// after the frame's list and before its fence value, so that one signal marks both done.
FrameSubmission SubmitFrame(ID3D12CommandList* presenter_list);

// Records the copy of the renderer's front texture (its shader view) into the presenter's
// guest-output texture (width x height, R10G10B10A2_UNORM); true when it was recorded, false,
// with nothing recorded, while no frame is open or when the output or the scratch target does
// not fit.
bool PresentBlit(std::uint32_t view_index, ID3D12Resource* guest_output, std::uint32_t width,
                 std::uint32_t height);

// The renderer's part of the frame statistics line.
std::string FrameStatsLine();

// Turns on the device-removed diagnostics that tw_native_gpu_markers asks for, before any
// Direct3D 12 device exists.
void PrepareGpuDiagnostics();

// Logs what is known about a GPU loss and reports it to the player; only the first call acts.
void LogDeviceRemoval();

// Waits until the GPU has finished every frame the renderer submitted, so that what those frames
// use (the presenter's output among it) can be released.
void WaitForRendererIdle();

}  // namespace tw::native
