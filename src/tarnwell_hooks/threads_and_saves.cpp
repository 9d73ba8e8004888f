// Guest thread names, the save-error remap and the guest stack scale: the game's thread-start
// routine, save-container creation and thread creation.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rex/flag_glue.h"
#include "rex/kernel/xam.h"
#include "rex/system/xthread.h"
#include "tarnwell_hooks/hook_support.h"

REX_FLAG_BOOL(tw_save_error_remap, true, "TW1",
              "When the runtime cannot overwrite the save container, report 'storage device not "
              "connected' to the game instead of the error it waits on forever (#21)");
REX_FLAG_INT32(tw_guest_stack_scale, 4, "TW1",
               "Guest threads get this many times the stack they ask for (capped at 4 MB per "
               "thread); 1 = the console's sizes. Applies to threads created after the change, so "
               "set it before starting the game (#39)",
               .range(1, 16));

namespace {

// The thread-start routine's parameter block: the guest address of the thread's name.
constexpr uint32_t kThreadParamsName = 8;
// Names live in the game's image and the area directly above it.
constexpr uint32_t kNamesFirst = 0x82000000;
constexpr uint32_t kNamesLast = 0x843FFFFF;
constexpr uint32_t kLongestName = 31;

// Creation dispositions that overwrite a container that exists.
constexpr uint32_t kDispositionMask = 0xF;

constexpr int32_t kLargestScale = 16;
constexpr uint64_t kLargestStack = 0x400000;

bool Printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

void TWGuestThreadNameHook(uint64_t* r4) {
  const auto block = static_cast<uint32_t>(*r4);
  if (block == 0) return;
  const auto memory = tarnwell::hooks::GuestMemory::Get();
  if (!memory) return;
  const std::optional<uint32_t> name = memory->Load32(block + kThreadParamsName);
  if (!name || *name < kNamesFirst || *name > kNamesLast) return;
  const auto* text = reinterpret_cast<const char*>(memory->HostByte(*name));
  const uint32_t mapped = memory->MappedLength(*name, kLongestName);
  uint32_t length = 0;
  while (length < mapped && Printable(static_cast<uint8_t>(text[length]))) ++length;
  if (length == 0) return;
  rex::system::XThread::SetPendingGuestThreadName(std::string_view(text, length));
}

// TWSaveErrorRemapOverride: the game's save-container creation function.
TW_HOST_OVERRIDE(825C2560, 824E8568) {
  const auto flags = static_cast<uint32_t>(ctx.r6);
  TW_GUEST_BODY(825C2560, 824E8568)(ctx, base);
  const uint32_t disposition = flags & kDispositionMask;
  if (FLAGS_tw_save_error_remap &&
      static_cast<uint32_t>(ctx.r3) == rex::kernel::xam::kErrorAccessDenied &&
      (disposition == rex::kernel::xam::kCreateAlways ||
       disposition == rex::kernel::xam::kTruncateExisting)) {
    TW_HOOK_WARN(
        "Save: XamContentCreate(flags {:#x}) failed with ACCESS_DENIED; reporting "
        "ERROR_DEVICE_NOT_CONNECTED (1167) to the game so its save screen can end (#21)",
        flags);
    ctx.r3 = rex::kernel::xam::kErrorDeviceNotConnected;
  }
}

// TWGuestStackScaleOverride: the game's thread-creation function.
TW_HOST_OVERRIDE(825C9A20, 824EBFD0) {
  const auto requested = static_cast<uint32_t>(ctx.r4);
  const auto start = static_cast<uint32_t>(ctx.r5);
  const auto caller = static_cast<uint32_t>(ctx.lr);
  const int32_t scale = FLAGS_tw_guest_stack_scale;
  PPCFunc* const body = TW_GUEST_BODY(825C9A20, 824EBFD0);
  if (requested == 0 || scale < 2) {
    body(ctx, base);
    return;
  }
  // In 64 bits: the game's request times the scale passes 32 bits for large requests.
  uint64_t scaled = uint64_t(requested) * uint64_t(std::min(scale, kLargestScale));
  scaled = std::max<uint64_t>(std::min(scaled, kLargestStack), requested);
  if (scaled == requested) {
    body(ctx, base);
    return;
  }
  const uint64_t saved[] = {ctx.r3, ctx.r4, ctx.r5, ctx.r6, ctx.r7, ctx.r8, ctx.r9, ctx.lr};
  ctx.r4 = scaled;
  body(ctx, base);
  if (static_cast<uint32_t>(ctx.r3) != 0) {
    TW_HOOK_INFO(
        "Guest thread stack: start {:08X} (caller {:08X}) {} KB -> {} KB (tw_guest_stack_scale "
        "{}, #39)",
        start, caller, requested / 1024, scaled / 1024, scale);
    return;
  }
  TW_HOOK_WARN(
      "Guest thread stack: {} KB for start {:08X} could not be created; retrying with the "
      "requested {} KB",
      scaled / 1024, start, requested / 1024);
  ctx.r3 = saved[0];
  ctx.r4 = saved[1];
  ctx.r5 = saved[2];
  ctx.r6 = saved[3];
  ctx.r7 = saved[4];
  ctx.r8 = saved[5];
  ctx.r9 = saved[6];
  ctx.lr = saved[7];
  body(ctx, base);
}
