#pragma once

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {

struct DumpFrameState {
  bool draw_dump = false;          // the dump frame is being recorded
  std::uint32_t draw_line = 0;     // the dump draw-line number
  std::int32_t detail_budget = 0;  // 400, or 2000 with tw_native_dump_all
  std::uint64_t last_signature = 0;
};
DumpFrameState& DumpState();       // guarded by the recording lock
// Called by OnSwap inside its RecordScope, after the frame number is advanced: writes and
// empties the pending readbacks once the dump frame's fence has passed (until the files are
// written they are released after their fence), and starts a dump frame when one is due.
void EndFrameDumps(std::uint32_t frame_number);
void QueueDumpReadback(const char* kind, std::uint32_t guest_address, ID3D12Resource* resource,
                       D3D12_RESOURCE_STATES& state, std::uint32_t width, std::uint32_t height,
                       DXGI_FORMAT format, std::uint32_t slice, std::uint32_t slice_count);

}  // namespace tw::native
