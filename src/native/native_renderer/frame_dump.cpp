/*
 * Decides which frames are dumped and keeps the dump state between frames. TakeDumpTrigger turns
 * the trigger file into a frame number, DecideDump compares that number and the setting with the
 * ending frame and the one after it, and StartNextDumpFrame sets the state from the answer. The
 * trigger names the following frame, so its number must be kept and passed to DecideDump again
 * when that frame ends.
 */
#include "frame_dump.h"

#include <atomic>
#include <system_error>

#include "dump_lines.h"
#include "process_reset.h"
#include "renderer_settings.h"
#include "rex/core_log.h"

namespace tw::native {
namespace {

DumpFrameState dump_state;
std::atomic<bool> undeletable_trigger_logged{false};
const tarnwell::ProcessStateReset reset_dump_state([] {
  dump_state = {};
  undeletable_trigger_logged.store(false);
});

}  // namespace

DumpFrameState& DumpState() { return dump_state; }

std::filesystem::path DumpLogsFolder() { return "logs"; }
std::filesystem::path DumpFolder() { return DumpLogsFolder() / "native_dump"; }

DumpDecision DecideDump(std::uint32_t frame, std::int32_t dump_frame, std::uint32_t trigger_frame) {
  // The number is 64 bits wide so that the frame after 0xFFFFFFFF does not wrap to 0. With
  // dump_frame 100, frame 99 gives next and frame 100 gives now.
  const auto wanted = [&](std::uint64_t number) {
    return (dump_frame > 0 && number == static_cast<std::uint64_t>(dump_frame)) ||
           (trigger_frame != 0 && number == trigger_frame);
  };
  return {wanted(frame), wanted(std::uint64_t{frame} + 1)};
}

std::uint32_t TakeDumpTrigger(const std::filesystem::path& logs_folder, std::uint32_t frame) {
  if (frame % kDumpTriggerPeriod != 0) return 0;
  const std::filesystem::path trigger = logs_folder / "native_dump.trigger";
  std::error_code error;
  // The error_code overload does not throw on a file system error; a failed check counts as no
  // trigger.
  if (!std::filesystem::exists(trigger, error)) return 0;
  // A trigger that stays would start a dump every period: one that cannot be deleted arms
  // nothing.
  if (!std::filesystem::remove(trigger, error)) {
    if (!undeletable_trigger_logged.exchange(true)) {
      rex::corelog::Warning(
          "Native renderer: dump trigger {} cannot be deleted ({}); no frame is dumped",
          trigger.string(), error ? error.message() : "it is still there");
    }
    return 0;
  }
  rex::corelog::Info("Native renderer: dump trigger seen, dumping frame {}", frame + 1);
  return frame + 1;
}

void StartNextDumpFrame(bool next) {
  dump_state.draw_dump = next;
  // Without a dump only the flag changes; the old budget and line number stay until the next dump
  // starts.
  if (!next) return;
  dump_state.detail_budget = DumpAllSetting().load() ? kDumpAllDetailBudget : kDumpDetailBudget;
  dump_state.draw_line = 0;
  DumpLines().target_captures = 0;
}

}  // namespace tw::native
