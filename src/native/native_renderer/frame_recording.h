// Frame recording: the recording lock that serialises the guest threads' draws, clears,
// resolves and swaps; the opening of the frame's command list on the first recording after a
// swap (waiting for the frame slot, retiring what the GPU has finished with); the binding cache
// of the draw path; and the CPU-time and fence-wait accumulators of the statistics line.
#pragma once

#include <atomic>
#include <cstdint>

#include "guest_records.h"

namespace tw::native {

struct FrameSlot;
struct RenderContext;

// Holds the recording lock (recursive: a thread that records re-enters without waiting). A
// thread that finds another one recording counts an overlap and, for the first 8 overlaps of the
// process, logs that it waits.
class RecordScope {
 public:
  explicit RecordScope(const char* name);
  ~RecordScope();
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;

 private:
  std::uint64_t previous_thread_;
};
// Opens the frame's command list when none is open; true when a frame is open afterwards. None
// opens once the device is lost, nor when the GPU does not finish the slot's last frame.
// Call with a RecordScope held.
bool BeginFrame();
// Resets the slot's command allocator and the frame list on it (the GPU has finished all that
// the allocator holds); the first failure of the process is logged.
bool ResetFrameList(RenderContext& context, FrameSlot& slot);
// The draw path's binding cache; guarded by the recording lock.
struct BindingState {
  GuestSurface* render_target = nullptr;
  GuestSurface* depth_surface = nullptr;
  bool targets_valid = false;  // false: the next BindTargets sets both again
  ID3D12PipelineState* pipeline = nullptr;
  bool root_signature_bound = false;
  // The windows the draw root signature's view and sampler tables are set to (0: not set).
  std::uint64_t view_table = 0;
  std::uint64_t sampler_table = 0;
};
BindingState& Bindings();
// Target pair invalid, no pipeline, root signature not bound (OnSwap, BlitPso).
void ResetBindings();
// Submits what the open frame recorded so far and waits until the GPU has finished it, then
// reopens the frame's list on the same slot with nothing bound and the slot's descriptor
// regions started over: the frame goes on, and no window the GPU may still read is written.
// Counted in the statistics window; false when no frame is open, when the list cannot be
// reopened (the frame is then closed), or when it could not be closed to run, its signal failed
// or the GPU does not finish it (the frame then ends as a submitted one does: the next one takes
// the other slot). Call under the recording lock.
bool SplitFrame(RenderContext& context);
// The renderer write counter: every draw, clear and EDRAM copy that writes a surface takes
// the next value for the surface's last-write stamp.
std::uint64_t NextWriteStamp();

// Recording entries that found another thread recording; the program never resets it.
std::uint32_t RecordingOverlapCount();

// The renderer's CPU time: every recording entry adds the high-resolution ticks from its start
// (before its RecordScope) to its end (after the scope is left); the swap turns the total into
// a sample and zeroes it.
void AddCpuTime(std::uint64_t start_ticks);
std::atomic<std::uint64_t>& RendererCpuTicks();
// High-resolution ticks spent waiting for a frame slot's fence since the last swap.
std::atomic<std::uint64_t>& FenceWaitTicks();

}  // namespace tw::native
