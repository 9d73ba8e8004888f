// Frame dumps: one frame, chosen by tw_native_dump_frame or by the trigger file
// logs/native_dump.trigger, is recorded with a line for every draw, clear and resolve, the
// detailed state of distinct draws, and images of its targets, which are read back after the
// frame's fence and written as PPM files into logs/native_dump.
#pragma once

#include <cstdint>
#include <filesystem>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

struct DumpFrameState {
  bool draw_dump = false;          // the dump frame is being recorded
  std::uint32_t draw_line = 0;     // the dump draw-line number
  std::int32_t detail_budget = 0;  // 400, or 2000 with tw_native_dump_all
  std::uint64_t last_signature = 0;
};
DumpFrameState& DumpState();  // guarded by the recording lock

// Whether the frame that ends now is dumped, and whether the next one is.
struct DumpDecision {
  bool now = false;
  bool next = false;
};

// The dump steps of OnSwap, inside its RecordScope, for the frame that ends (its number not yet
// advanced). Begin runs while the frame is open, before its present: the trigger step, the
// decision and, for a dumped frame, the readbacks of its front buffer, resolve targets and
// render targets on its list.
DumpDecision BeginSwapDumps(std::uint32_t frame, std::uint32_t front_buffer);
// End runs after the frame was submitted: for a dumped frame with images, waits for the GPU and
// writes the files of its images and textures (the guest data as the frame left it); otherwise
// drops readbacks no dump owns. Then sets the next frame's draw-dump state.
void EndSwapDumps(std::uint32_t frame, const DumpDecision& decision);

// Records, on the open frame list, a copy of the resource (subresource 0, or when slice_count is
// 2 or more the one depth slice) into a new readback buffer and queues it as an image of the dump
// named after kind, address, slice and size. state is the caller's record of the resource's
// state: it is back where it was afterwards, or pixel-shader-resource when it was copy-source.
// Nothing is queued for a format the dump cannot write or when the buffer cannot be created.
void QueueDumpReadback(const char* kind, std::uint32_t guest_address, ID3D12Resource* resource,
                       D3D12_RESOURCE_STATES& state, std::uint32_t width, std::uint32_t height,
                       DXGI_FORMAT format, std::uint32_t slice, std::uint32_t slice_count);

// Detailed state dumps of a dump frame.
inline constexpr std::int32_t kDumpDetailBudget = 400;
inline constexpr std::int32_t kDumpAllDetailBudget = 2000;
// The trigger file is looked for at frames that are multiples of this.
inline constexpr std::uint32_t kDumpTriggerPeriod = 30;

// The folders of the dump, relative to the current working folder.
std::filesystem::path DumpLogsFolder();  // "logs"
std::filesystem::path DumpFolder();      // "logs/native_dump"

// frame: the number of the frame that ends; dump_frame: tw_native_dump_frame; trigger_frame: the
// frame the trigger file asked for (0 = none).
DumpDecision DecideDump(std::uint32_t frame, std::int32_t dump_frame, std::uint32_t trigger_frame);

// The trigger step of the frame that ends, at multiples of kDumpTriggerPeriod: a trigger file in
// the logs folder is deleted and asks for the next frame, whose number is returned; 0 when there
// is no trigger, or it cannot be deleted (which is logged once per process and arms nothing).
std::uint32_t TakeDumpTrigger(const std::filesystem::path& logs_folder, std::uint32_t frame);

// Sets the dump state for the next frame: draws are dumped when next is set, with a fresh
// detail budget, draw counter and render-target capture count.
void StartNextDumpFrame(bool next);

}  // namespace tw::native
