/*
 * Brings a colour target up to date when another surface was the last to write its EDRAM tiles.
 * FindEdramWriter names that surface, EdramTransferMode decides whether its content can be carried
 * over exactly, and a blit on the frame's list then draws it into the target. Without a writer or
 * a mode, the target keeps what it has.
 */
#include "edram_alias.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "../message_budget.h"
#include "blit_pso.h"
#include "edram_tiles.h"
#include "frame_recording.h"
#include "registry_state.h"
#include "render_context.h"
#include "renderer_counters.h"
#include "renderer_settings.h"
#include "resource_state.h"
#include "rex/core_log.h"
#include "texture_copy.h"

namespace tw::native {
namespace {

// Separate budgets, so that refused transfers cannot use up the log lines of successful ones.
MessageBudget transfer_budget{6};
MessageBudget no_transfer_budget{12};

}  // namespace

void SyncEdramAlias(GuestSurface& target) {
  if (target.depth || !target.resource || !EdramAliasSetting().load()) return;
  GuestSurface* writer = nullptr;
  {
    // Only the search needs the registry: the records stay alive under the recording lock
    // until the next frame starts, even when the game releases one meanwhile.
    std::lock_guard lock(RegistryMutex());
    writer = FindEdramWriter(target, SurfaceRecords());
  }
  if (!writer) return;
  std::optional<std::uint32_t> mode;
  // A writer without a host resource leaves the mode empty and so ends in the same refusal as a
  // pair without an exact transfer.
  if (writer->resource) mode = EdramTransferMode(target, *writer, Resolve7e3Setting().load());
  if (!mode) {
    if (TakeBudget(no_transfer_budget)) {
      rex::corelog::Info(
          "Native renderer: EDRAM tiles of surface {:08X} ({}x{} fmt {:08X} base {}) were last "
          "written by {:08X} ({}x{} fmt {:08X} base {}): no exact transfer, the target keeps its "
          "own content",
          target.address, target.width, target.height, target.guest_format, target.edram_base,
          writer->address, writer->width, writer->height, writer->guest_format, writer->edram_base);
    }
    return;
  }
  RenderContext& context = Context();
  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  // The blit samples the writer and renders into the target, so both transitions must be recorded
  // before it.
  TransitionTo(list, writer->resource.Get(), writer->state, kSampledTextureState);
  TransitionTo(list, target.resource.Get(), target.state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  BlitPso(writer->shader_view, context.rtv_heap.CpuHandle(target.target_view),
          static_cast<DXGI_FORMAT>(target.host_format), target.width * target.scale,
          target.height * target.scale, *mode);
  // A frame that ended on the way (its list could not run) transferred nothing.
  if (!context.frame_open) return;
  // Stamped only after the check above; otherwise the target would count as freshly written
  // without having received the content.
  target.last_write_stamp = NextWriteStamp();
  ++CurrentFrameCounters().edram_transfers;
  if (TakeBudget(transfer_budget)) {
    // Only the low six bits are compared, so 0x1C6 and 0x86 count as equal (both give 6). The
    // result just picks the log's wording; the blit used the mode.
    const bool copy = (target.guest_format & 0x3F) == (writer->guest_format & 0x3F);
    rex::corelog::Info(
        "Native renderer: EDRAM transfer {:08X} (fmt {:08X}) -> {:08X} (fmt {:08X}) base {} {}x{} "
        "({})",
        writer->address, writer->guest_format, target.address, target.guest_format,
        target.edram_base, target.width, target.height, copy ? "copy" : "7e3 -> 8888 saturate");
  }
}

}  // namespace tw::native
