// The controller-layout filter and keyboard driving: every pad state the runtime hands the game
// passes the filter, and the game's driving routine tells it when Ferrin is at the wheel.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "process_reset.h"
#include "rex/flag_glue.h"
#include "rex/input/input.h"
#include "rex/input/input_types.h"
#include "tarnwell_hooks.h"
#include "tarnwell_hooks/hook_support.h"

REX_FLAG_STRING(tw_pad_layout, "original", "TW1",
                "Controller layout: original = Xbox 360 (RT aims, A fires, LT holds breath), qc = "
                "Quellcut (LT aims, RT fires, A while aiming holds breath; RT outside aiming = the "
                "old LT). Driving is never remapped. Exact names; anything else = original "
                "(TWRecomp #19)");
REX_FLAG_BOOL(tw_pad_layout_log, false, "TW1",
              "Log every change of A / LT / RT on a physical pad as raw -> remapped (first 400 "
              "lines); for TWRecomp #19 reports");
REX_FLAG_BOOL(tw_keyboard_driving, true, "TW1",
              "Keyboard in the car: W accelerates and S brakes / reverses (the pad's RT / LT), so "
              "Space no longer has to be held and the mouse stays on the camera");
TW_FLAG_STORAGE_ACCESSOR(tw_pad_layout_log);
TW_FLAG_STORAGE_ACCESSOR(tw_keyboard_driving);

// Declared with the camera's settings.
extern int32_t FLAGS_tw_pad_layout_vehicle_ms;

namespace {

using rex::input::X_INPUT_GAMEPAD;

enum class Layout { kOriginal, kQc };

// A trigger is held above this value.
constexpr uint8_t kTriggerHeld = 30;
constexpr uint32_t kUsers = 4;
constexpr uint32_t kChangeLines = 400;
// A driving frame more than this long after the previous one starts a new drive.
constexpr int64_t kNewDriveNs = 1'000'000'000;

// What a pressed button stands for until it is released.
enum Latch : uint8_t { kNone = 0, kStaysA = 1, kFullLeftTrigger = 2 };
enum RightTriggerLatch : uint8_t { kRtNone = 0, kRtIsA = 1, kRtIsLeftTrigger = 2 };

struct FilterState {
  std::array<uint8_t, kUsers> a_latch{};
  std::array<uint8_t, kUsers> rt_latch{};
  std::array<uint32_t, kUsers> signature{};
  uint32_t change_lines_left = kChangeLines;
};

std::mutex filter_mutex;
FilterState filter;  // guarded by filter_mutex
std::atomic<bool> announced_driving{false};
std::atomic<bool> keyboard_noticed{false};
std::mutex layout_text_mutex;
// None until a text is warned of: the empty text (--tw_pad_layout=) is warned of as any other.
std::optional<std::string> last_unrecognised_layout;  // guarded by layout_text_mutex
std::atomic<int64_t> vehicle_mark{0};
const tarnwell::ProcessStateReset reset_filter([] {
  filter = {};
  announced_driving.store(false);
  keyboard_noticed.store(false);
  last_unrecognised_layout.reset();
  vehicle_mark.store(0);
});

Layout TWPadLayoutValue(const std::string& text) {
  if (text == "qc") return Layout::kQc;
  if (text == "original") return Layout::kOriginal;
  std::lock_guard lock(layout_text_mutex);
  if (text != last_unrecognised_layout) {
    last_unrecognised_layout = text;
    TW_HOOK_WARN("tw_pad_layout = \"{}\" is not one of original / qc; treating it as original",
                 text);
  }
  return Layout::kOriginal;
}

bool Held(uint8_t trigger) { return trigger > kTriggerHeld; }

uint16_t Swap16(uint16_t value) { return __builtin_bswap16(value); }

// W and S of the keyboard's left stick become the car's accelerator and brake.
void DriveByKeyboard(bool driving, X_INPUT_GAMEPAD& pad) {
  const auto y = static_cast<int16_t>(Swap16(static_cast<uint16_t>(pad.thumb_ly)));
  if (!FLAGS_tw_keyboard_driving || !driving || y == 0 || pad.right_trigger != 0) return;
  const int32_t magnitude = y < 0 ? -int32_t(y) : int32_t(y);
  const auto trigger = static_cast<uint8_t>((magnitude * 255 + 16383) / 32767);
  if (y > 0) {
    pad.right_trigger = trigger;
  } else {
    pad.left_trigger = std::max(pad.left_trigger, trigger);
    pad.right_trigger = 0;
  }
  pad.thumb_ly = 0;
  if (!keyboard_noticed.exchange(true)) {
    TW_HOOK_INFO(
        "Keyboard driving: W / S drive the car's accelerator / brake (tw_keyboard_driving)");
  }
}

struct Triggers {
  uint16_t buttons;
  uint8_t left;
  uint8_t right;
};

// The Quellcut layout for user `user` (filter lock held).
Triggers Remap(uint32_t user, const Triggers& raw) {
  const bool a = raw.buttons & rex::input::kButtonA;
  uint8_t& a_latch = filter.a_latch[user];
  uint8_t& rt_latch = filter.rt_latch[user];
  if (!a) {
    a_latch = kNone;
  } else if (a_latch == kNone) {
    a_latch = Held(raw.left) ? kFullLeftTrigger : kStaysA;
  }
  if (!Held(raw.right)) {
    rt_latch = kRtNone;
  } else if (rt_latch == kRtNone) {
    rt_latch = Held(raw.left) ? kRtIsA : kRtIsLeftTrigger;
  }
  Triggers out{static_cast<uint16_t>(raw.buttons & ~rex::input::kButtonA), 0, raw.left};
  if (a_latch == kFullLeftTrigger) out.left = 255;
  if (a_latch == kStaysA) out.buttons |= rex::input::kButtonA;
  if (rt_latch == kRtIsLeftTrigger) out.left = raw.right;
  if (rt_latch == kRtIsA) out.buttons |= rex::input::kButtonA;
  return out;
}

// One line per change of A, LT or RT (filter lock held).
void LogChange(uint32_t user, Layout layout, bool driving, const Triggers& raw,
               const Triggers& out) {
  const bool raw_a = raw.buttons & rex::input::kButtonA;
  const uint32_t signature = (raw_a ? 0x10000000u : 0) | (Held(raw.left) ? 2u : 0) |
                             (Held(raw.right) ? 1u : 0) | (driving ? 4u : 0);
  if (signature == filter.signature[user] || filter.change_lines_left == 0) return;
  filter.signature[user] = signature;
  --filter.change_lines_left;
  TW_HOOK_INFO(
      "Pad layout ({}): user {} raw A={} LT={} RT={} -> game A={} LT={} RT={} (vehicle {})",
      layout == Layout::kQc ? "qc" : "original", user, raw_a ? 1 : 0, raw.left, raw.right,
      (out.buttons & rex::input::kButtonA) ? 1 : 0, out.left, out.right, driving ? 1 : 0);
}

void PadLayoutFilter(uint32_t user, bool from_keyboard, X_INPUT_GAMEPAD& pad) {
  const bool driving = IsDriving();
  bool announced = announced_driving.load();
  if (driving != announced && announced_driving.compare_exchange_strong(announced, driving)) {
    TW_HOOK_INFO("Controller layout: Ferrin {} driving, Quellcut remap {}",
                 driving ? "is" : "stopped", driving ? "paused (car on RT/LT)" : "active");
  }
  if (from_keyboard) {
    DriveByKeyboard(driving, pad);
    return;
  }
  if (user >= kUsers) return;
  const Layout layout = TWPadLayoutValue(rex::cvar::ReadStringFlag(&FLAGS_tw_pad_layout_storage_));
  const Triggers raw{Swap16(pad.buttons), pad.left_trigger, pad.right_trigger};
  Triggers out = raw;
  {
    std::lock_guard lock(filter_mutex);
    if (layout == Layout::kOriginal || driving) {
      filter.a_latch[user] = kNone;
      filter.rt_latch[user] = kRtNone;
    } else {
      out = Remap(user, raw);
    }
    if (FLAGS_tw_pad_layout_log) LogChange(user, layout, driving, raw, out);
  }
  pad.buttons = Swap16(out.buttons);
  pad.left_trigger = out.left;
  pad.right_trigger = out.right;
}

}  // namespace

bool IsDriving() {
  const int64_t mark = vehicle_mark.load();
  if (mark == 0) return false;
  // In 64 bits: the setting's milliseconds times 1,000,000 pass 32 bits.
  return tarnwell::hooks::SteadyNowNs() - mark <
         int64_t(FLAGS_tw_pad_layout_vehicle_ms) * 1'000'000;
}

void TWVehicleFrameHook() {
  const int64_t now = tarnwell::hooks::SteadyNowNs();
  const int64_t previous = vehicle_mark.exchange(now);
  if (previous == 0 || now - previous > kNewDriveNs) {
    TW_HOOK_INFO("Vehicle: the car reads the pad triggers (Ferrin is at the wheel)");
  }
}

void TWInstallPadLayoutFilter() {
  rex::input::SetStateFilter(&PadLayoutFilter);
  TW_HOOK_INFO("Controller layout filter installed (tw_pad_layout = {})",
               rex::cvar::ReadStringFlag(&FLAGS_tw_pad_layout_storage_));
}
