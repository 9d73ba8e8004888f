/*
 * Records a guest resolve into the frame's command list: finds the destination texture and the
 * captured source surface, copies one into the other, then clears the surfaces the flags name.
 * OnResolve times RecordResolve, which keeps its recording scope throughout, opens the frame,
 * reports the call and hands over to RecordCopy and ResolveClear. The clears come last because
 * they may hit the very surface the copy reads. Each record carries its resource's Direct3D state,
 * so moves go through TransitionTo, or the state is written back afterwards, to keep the next
 * barrier right.
 */
#include "resolve.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "../message_budget.h"
#include "blit_pso.h"
#include "edram_alias.h"
#include "frame_dump.h"
#include "frame_recording.h"
#include "gpu_marker.h"
#include "guest_memory.h"
#include "registry.h"
#include "render_capture.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "resolve_destination.h"
#include "resolve_plan.h"
#include "resolved_alias.h"
#include "resource_state.h"
#include "rex/core_log.h"
#include "surface_host.h"
#include "texture_copy.h"
#include "texture_objects.h"

namespace tw::native {
namespace {

// Bit 2 picks the source of the copy only. The two clear bits are tested on their own, so one
// resolve may copy depth and clear the colour target.
constexpr std::uint32_t kResolveFromDepth = 0x4;
constexpr std::uint32_t kClearColourTarget = 0x100;
constexpr std::uint32_t kClearDepthTarget = 0x200;

MessageBudget partial_budget{8};
MessageBudget draw_line_budget{40};

// Raw bits for the log line; ResolveClear reads the same four words as floats. An unreadable word
// becomes 0 and the others keep their values.
std::array<std::uint32_t, 4> ClearColourWords(std::uint32_t address) {
  std::array<std::uint32_t, 4> words{};
  if (address == 0) return words;
  for (std::uint32_t i = 0; i < 4; ++i) words[i] = ReadGuestWord(address + 4 * i).value_or(0);
  return words;
}

void WarnPartial(const ResolveArea& area, std::uint32_t level, std::uint32_t destination,
                 const GuestSurface* source) {
  // Counted before the budget is asked, so the counter keeps rising after the messages have
  // stopped.
  ++CurrentFrameCounters().partial_resolves;
  if (!TakeBudget(partial_budget)) return;
  rex::corelog::Warning(
      "Native renderer: partial resolve ignored: rect ({},{})-({},{}) point ({},{}) level {} dest "
      "{:08X} from {}x{}",
      area.x1, area.y1, area.x2, area.y2, area.point_x, area.point_y, level, destination,
      source ? source->width : 0, source ? source->height : 0);
}

// The resolve's line: every resolve of a dump frame, else the first 40 of the run (dump frames
// spend the budget too). Returns the dump draw-line number it took (0 outside dump frames).
std::uint32_t LogDrawLine(std::uint32_t flags, std::uint32_t destination_address,
                          std::uint32_t level, std::uint32_t slice, std::uint32_t clear_colour,
                          float clear_z, const GuestTexture* destination,
                          const GuestSurface* source, std::uint32_t source_address) {
  DumpFrameState& dump = DumpState();
  const bool budget = TakeBudget(draw_line_budget);
  // This resolve takes the current number and leaves the next: 7 here makes the counter 8, and the
  // destination's image, if one is queued, is named r007.
  const std::uint32_t line = dump.draw_dump ? dump.draw_line++ : 0;
  if (!dump.draw_dump && !budget) return line;
  const std::array<std::uint32_t, 4> colour = ClearColourWords(clear_colour);
  rex::corelog::Info(
      "Native drawline #{} Resolve flags {:08X} dest {:08X} level {} slice {} clear ({} {} {} {}) "
      "z {} (registered {}, info {}, fmt {}, {}x{}) from {} {:08X} ({})",
      line, flags, destination_address, level, slice, colour[0], colour[1], colour[2], colour[3],
      clear_z, destination != nullptr, destination && destination->prepared,
      destination ? destination->host_format : 0, destination ? destination->width : 0,
      destination ? destination->height : 0, (flags & kResolveFromDepth) ? "DS" : "RT0",
      source_address, source && source->resource ? "host ok" : "no host");
  return line;
}

void QueueDestinationDump(GuestTexture& destination, std::uint32_t line, std::uint32_t slice) {
  // Cubes are left out, and so are textures of several layers that are not marked as array or
  // volume.
  if (destination.cube || (destination.layers >= 2 && !destination.array_or_3d)) return;
  const bool flat = destination.layers < 2;
  // The record keeps the state as a plain integer while the readback works on the enum. The local
  // is stored back below, so that a state changed on the way reaches the record.
  auto state = static_cast<D3D12_RESOURCE_STATES>(destination.state);
  QueueDumpReadback(fmt::format("r{:03}", line).c_str(), destination.object,
                    destination.resource.Get(), state, destination.width * destination.host_scale,
                    destination.height * destination.host_scale,
                    static_cast<DXGI_FORMAT>(destination.host_format), flat ? 0 : slice,
                    flat ? 1 : std::max(1u, destination.layers));
  destination.state = state;
}

// Two textures of one shape (size, format, one level and slice): a mode-0 blit from one into the
// other samples every texel at its centre, which gives the texel itself, so a copy does it.
bool SameShape(ID3D12Resource* source, ID3D12Resource* destination) {
  const D3D12_RESOURCE_DESC a = rex::ui::d3d12::GetResourceDesc(source);
  const D3D12_RESOURCE_DESC b = rex::ui::d3d12::GetResourceDesc(destination);
  // CopyResource needs equal dimensions, sizes and sample counts and copies every subresource. The
  // sizes are host texels, so a 1280x720 surface and a 640x360 host copy differ here and take the
  // blit, which can also convert between formats.
  return a.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D && a.Dimension == b.Dimension &&
         a.Width == b.Width && a.Height == b.Height && a.DepthOrArraySize == 1 &&
         b.DepthOrArraySize == 1 && a.MipLevels == 1 && b.MipLevels == 1 && a.Format == b.Format &&
         a.SampleDesc.Count == 1 && b.SampleDesc.Count == 1;
}

// Steps from the source surface to the recorded blit; nothing is copied when a piece is missing.
void RecordCopy(GuestSurface& source, GuestTexture& destination, std::uint32_t slice,
                std::uint32_t line) {
  if (!source.depth) SyncEdramAlias(source);
  // Comes before any transition, because preparing may replace the destination's resource; its
  // pointer and state are only read afterwards. Without a view the resolve is neither copied nor
  // counted.
  const std::optional<D3D12_CPU_DESCRIPTOR_HANDLE> view =
      PrepareResolveDestination(destination, slice);
  if (!view) return;
  ++CurrentFrameCounters().resolves;
  ID3D12GraphicsCommandList* list = Context().frame_list.Get();
  const std::uint32_t mode =
      ResolveBlitMode(source, Resolve7e3Setting().load(), Alpha7e3Setting().load());
  // Mode 0 means a colour source with no conversion asked for. A depth source or a 7e3 conversion
  // sets mode bits and needs the shader even when the shapes match.
  if (mode == 0 && SameShape(source.resource.Get(), destination.resource.Get())) {
    TransitionTo(list, source.resource.Get(), source.state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    TransitionTo(list, destination.resource.Get(), destination.state,
                 D3D12_RESOURCE_STATE_COPY_DEST);
    list->CopyResource(destination.resource.Get(), source.resource.Get());
  } else {
    TransitionTo(list, source.resource.Get(), source.state, kSampledTextureState);
    TransitionTo(list, destination.resource.Get(), destination.state,
                 D3D12_RESOURCE_STATE_RENDER_TARGET);
    // The target size is the whole host copy, guest size times its multiplier: 640x360 at
    // multiplier 2 is drawn as 1280x720.
    BlitPso(source.shader_view, *view, static_cast<DXGI_FORMAT>(destination.host_format),
            destination.width * destination.host_scale, destination.height * destination.host_scale,
            mode);
    // A frame that ended on the way (its list could not run) records nothing more.
    if (!Context().frame_open) return;
  }
  // Both paths meet here and leave the destination ready for sampling. The source stays in its
  // copy or sampled state until its next user moves it.
  TransitionTo(list, destination.resource.Get(), destination.state, kSampledTextureState);
  // ResolvedAlias takes a target only when its number is strictly greater than the other
  // texture's: with that one at 41 and this copy at 42, this copy is sampled. The number is set
  // before the destination is entered in the map.
  destination.content_sequence = NextContentSequence();
  RecordResolveTarget(destination);
  if (DumpState().draw_dump) QueueDestinationDump(destination, line, slice);
}

void RecordResolve(std::uint32_t flags, std::uint32_t source_rect,
                   std::uint32_t destination_address, std::uint32_t destination_point,
                   std::uint32_t level, std::uint32_t slice, std::uint32_t clear_colour,
                   float clear_z) {
  // Held until return, so the lookups, the captured state and the command list are all used under
  // one scope, which ResolveClear also expects.
  RecordScope scope("OnResolve");
  // If either step fails, the whole resolve is dropped, clears included.
  if (!InitContext() || !BeginFrame()) return;
  GuestTexture* destination = TextureForObject(destination_address);
  const CapturedDrawState& captured = CapturedState();
  const std::uint32_t source_address =
      (flags & kResolveFromDepth) ? captured.depth_surface.load() : captured.render_target.load();
  // May be null. The log line then says so, the copy is skipped and the clears still run.
  GuestSurface* source = FindSurface(source_address);
  if (GpuMarkersSetting().load()) {
    SetGpuMarker(
        fmt::format("resolve flags {:08X} src {:08X} dest texture {:08X} level {} slice {}", flags,
                    source_address, destination_address, level, slice)
            .c_str());
  }
  const ResolveArea area = ReadResolveArea(source_rect, destination_point);
  // Only a report: the copy below still takes the whole surface.
  if (IsPartialResolve(area, source, level)) WarnPartial(area, level, destination_address, source);
  const std::uint32_t line = LogDrawLine(flags, destination_address, level, slice, clear_colour,
                                         clear_z, destination, source, source_address);
  if (destination && source && source->resource) {
    RecordCopy(*source, *destination, slice, line);
  }
  // Not tied to the copy's condition, so a resolve without a known texture or source still clears.
  ResolveClear(flags, clear_colour, clear_z);
}

}  // namespace

void OnResolve(std::uint32_t flags, std::uint32_t source_rect, std::uint32_t destination_address,
               std::uint32_t destination_point, std::uint32_t level, std::uint32_t slice,
               std::uint32_t clear_colour, float clear_z) {
  const std::uint64_t started = HighResolutionTicks();
  RecordResolve(flags, source_rect, destination_address, destination_point, level, slice,
                clear_colour, clear_z);
  // Taken once the recording lock is released, so that the wait for it and the unlock count.
  AddCpuTime(started);
}

void ResolveClear(std::uint32_t flags, std::uint32_t clear_colour, float clear_z) {
  RenderContext& context = Context();
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  const CapturedDrawState& captured = CapturedState();
  if (flags & kClearColourTarget) {
    GuestSurface* target = FindSurface(captured.render_target.load());
    // The kind is checked because target_view indexes the colour view heap here and the depth view
    // heap in the branch below; a record of the other kind would pick an unrelated descriptor.
    if (target && !target->depth && EnsureSurfaceHost(context, *target)) {
      float colour[4] = {};
      if (clear_colour != 0) {
        for (std::uint32_t i = 0; i < 4; ++i) {
          colour[i] = ReadGuestFloat(clear_colour + 4 * i).value_or(0.0f);
        }
      }
      TransitionTo(list, target->resource.Get(), target->state, D3D12_RESOURCE_STATE_RENDER_TARGET);
      // No rectangles are passed, so the whole surface is cleared whatever area the resolve named.
      list->ClearRenderTargetView(context.rtv_heap.CpuHandle(target->target_view), colour, 0,
                                  nullptr);
      // The clear counts as a write of the colour surface, newer than those stamped before it.
      target->last_write_stamp = NextWriteStamp();
      ++CurrentFrameCounters().clears;
    }
  }
  if (flags & kClearDepthTarget) {
    GuestSurface* depth = FindSurface(captured.depth_surface.load());
    if (depth && depth->depth && EnsureSurfaceHost(context, *depth)) {
      // Direct3D 12 clamps a clear depth to 0..1; a NaN from the guest clears to 0.
      const float z = std::isnan(clear_z) ? 0.0f : std::clamp(clear_z, 0.0f, 1.0f);
      TransitionTo(list, depth->resource.Get(), depth->state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
      // Only the depth flag is given, so the stencil plane keeps its content and the stencil value
      // of 0 is not used.
      list->ClearDepthStencilView(context.dsv_heap.CpuHandle(depth->target_view),
                                  D3D12_CLEAR_FLAG_DEPTH, z, 0, 0, nullptr);
      ++CurrentFrameCounters().clears;
    }
  }
}

}  // namespace tw::native
