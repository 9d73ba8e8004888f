#pragma once

#include <cstdint>

#include "guest_records.h"

namespace tw::native {

class RecordScope {
 public:
  explicit RecordScope(const char* name);
  ~RecordScope();
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;
 private:
  std::uint64_t previous_thread_;
};
// Opens the frame's command list when none is open; true when a frame is open afterwards.
// Call with a RecordScope held.
bool BeginFrame();
// The draw path's binding cache; guarded by the recording lock.
struct BindingState {
  GuestSurface* render_target = nullptr;
  GuestSurface* depth_surface = nullptr;
  bool targets_valid = false;            // false: the next BindTargets sets both again
  ID3D12PipelineState* pipeline = nullptr;
  bool root_signature_bound = false;
};
BindingState& Bindings();
// Target pair invalid, no pipeline, root signature not bound (OnSwap, BlitPso).
void ResetBindings();
// The renderer write counter: every draw, clear and EDRAM copy that writes a surface takes
// the next value for the surface's last-write stamp.
std::uint64_t NextWriteStamp();

}  // namespace tw::native
