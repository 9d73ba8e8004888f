/*
 * Turns a guest clear into Direct3D 12 clears on the open frame list. OnClear times the call and
 * holds a RecordScope around RecordClear, which makes sure of a context and a frame, binds the
 * targets, reads the guest colour and then clears each target that is both asked for by the flags
 * and bound.
 */
#include "clear.h"

#include <fmt/format.h>

#include <bit>

#include "frame_dump.h"
#include "frame_recording.h"
#include "gpu_marker.h"
#include "guest_memory.h"
#include "guest_records.h"
#include "render_capture.h"
#include "render_context.h"
#include "render_targets.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

// Any one of the four bits clears the whole colour target: flags 0x1 and 0xF act alike, and 0x1F
// clears depth as well.
constexpr std::uint32_t kClearColor = 0xF;
constexpr std::uint32_t kClearDepth = 0x10;

// The clear colour: four big-endian floats; zeros for address 0 and for memory that cannot be
// read.
void ReadClearColor(std::uint32_t address, float color[4]) {
  // The 16 bytes are looked up as one range, so the colour is read whole or is all zeros.
  const std::uint8_t* host = address ? GuestRange(address, 16) : nullptr;
  for (std::uint32_t i = 0; i < 4; ++i) {
    color[i] = host ? std::bit_cast<float>(LoadGuestWord(host + 4 * i)) : 0.0f;
  }
}

void RecordClear(std::uint32_t flags, std::uint32_t color_address, float z, std::uint32_t stencil) {
  if (!InitContext() || !BeginFrame()) return;
  // A colour clear overwrites the target: what another target left in its EDRAM tiles is not
  // taken over first.
  if (!BindTargets((flags & kClearColor) != 0)) return;
  RenderContext& context = Context();
  CapturedDrawState& captured = CapturedState();
  // Counted once the targets are bound, whichever flags are set.
  ++CurrentFrameCounters().clears;
  float color[4];
  ReadClearColor(color_address, color);
  DumpFrameState& dump = DumpState();
  if (dump.draw_dump) {
    rex::corelog::Info(
        "Native drawline #{} Clear flags {:08X} color {:08X} ({} {} {} {}) z {} stencil {} -> rt "
        "{:08X} ds {:08X}",
        dump.draw_line++, flags, color_address, color[0], color[1], color[2], color[3], z, stencil,
        captured.render_target.load(), captured.depth_surface.load());
  }
  if (GpuMarkersSetting().load()) {
    SetGpuMarker(fmt::format("clear flags {:08X} rt {:08X} ds {:08X}", flags,
                             captured.render_target.load(), captured.depth_surface.load())
                     .c_str());
  }
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  const BindingState& bindings = Bindings();
  if ((flags & kClearColor) != 0 && bindings.render_target) {
    GuestSurface& target = *bindings.render_target;
    list->ClearRenderTargetView(context.rtv_heap.CpuHandle(target.target_view), color, 0, nullptr);
    // A clear is a write to the surface, so it takes a new stamp.
    target.last_write_stamp = NextWriteStamp();
  }
  if ((flags & kClearDepth) != 0 && bindings.depth_surface) {
    // With only the depth flag passed, the stencil argument 0 has no effect; the caller's stencil
    // value goes to the dump line alone.
    list->ClearDepthStencilView(context.dsv_heap.CpuHandle(bindings.depth_surface->target_view),
                                D3D12_CLEAR_FLAG_DEPTH, z, 0, 0, nullptr);
  }
}

}  // namespace

void OnClear(std::uint32_t flags, std::uint32_t color_address, float z, std::uint32_t stencil) {
  // Taken before the scope and added after it ends, so the time includes entering and leaving the
  // scope.
  const std::uint64_t started = HighResolutionTicks();
  {
    RecordScope scope("OnClear");
    RecordClear(flags, color_address, z, stencil);
  }
  AddCpuTime(started);
}

}  // namespace tw::native
