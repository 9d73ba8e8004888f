// The pieces of the GPU-loss report: the walk of the device's removed extended data (DRED), the
// log file that the GPU-lost message names, and the loss test of the frame end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

// Logs the breadcrumbs of every command list that did not finish and the page fault with the
// allocations near it, as the DRED data holds them.
void LogDredData(ID3D12DeviceRemovedExtendedData1& dred);

// The newest regular file tarnwell*.log in the folder; none when there is none (also when the
// folder is missing).
std::optional<std::filesystem::path> NewestLogFile(const std::filesystem::path& folder);

// The GPU-loss test: when tw_native_test_gpu_loss_frame names this frame, removes the device
// through ID3D12Device5; a device without that interface is left alone.
void RemoveDeviceAtTestFrame(ID3D12Device* device, std::uint32_t frame);

// Whether the device counts as lost: from the first loss report on (LogDeviceRemoval), no frame
// is recorded any more and nothing is drawn.
bool DeviceLost();

// Ends the game with the GPU-lost exit code, the log flushed: at the renderer's end after a loss,
// so that a game left while the GPU-lost message was up does not end as if all went well. With
// `work_unfinished`, nothing that work the GPU may still run uses is released first.
[[noreturn]] void EndGameAfterGpuLoss(bool work_unfinished);

// Tests: while held, the GPU-lost message waits (at most the fence wait limit) before it is shown
// and ends the game, as a player reading it holds it.
void HoldGpuLostMessageForTesting(bool held);

}  // namespace tw::native
