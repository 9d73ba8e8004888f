// The mouse camera and the car's look-around: hooks in the game's camera routines turn the
// camera by the mouse movement the runtime collected, by angle, in guest memory.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>

#include "process_reset.h"
#include "rex/flag_glue.h"
#include "rex/input/mnk.h"
#include "tarnwell_hooks/hook_support.h"

REX_FLAG_INT32(tw_pad_layout_vehicle_ms, 150, "TW1",
               "How long after the last driving frame the controller layout still treats Ferrin "
               "as driving (ms); covers a dropped frame, ends the moment he steps out",
               .range(16, 2000));
REX_FLAG_BOOL(tw_mouse_camera, true, "TW1",
              "Mouse controls the camera directly (game camera hook) instead of emulating the "
              "right stick");
REX_FLAG_DOUBLE(tw_mouse_camera_sensitivity, 0.003, "TW1",
                "Camera angle change per mouse pixel (radians; 0.003 = one full turn per ~2100 px)",
                .range(0.0002, 0.05));
REX_FLAG_BOOL(tw_mouse_camera_invert_y, false, "TW1", "Invert mouse Y for the camera hook");
REX_FLAG_BOOL(tw_mouse_camera_direct, true, "TW1",
              "Also turn the camera yaw state itself (anchor) by the mouse step so the turn is "
              "immediate instead of following the game's camera spring");
REX_FLAG_BOOL(tw_mouse_camera_catchup, true, "TW1",
              "Keep the mouse angle the camera has not reached yet pending across frames "
              "(position control) instead of a one-frame stick-like nudge");
REX_FLAG_INT32(tw_mouse_camera_hold_ms, 120, "TW1",
               "Idle mouse time after which the pending camera angle is released and the game's "
               "own camera behaviour (auto-centering) resumes",
               .range(0, 2000));
REX_FLAG_BOOL(tw_mouse_camera_trace, false, "TW1",
              "Log every camera hook call (mode, angles, pending, anchor fields) for diagnostics "
              "(#45); capped at 20000 lines");
REX_FLAG_BOOL(tw_mouse_camera_log, false, "TW1",
              "Log the camera hook (first calls and every 300th) for diagnostics");
REX_FLAG_BOOL(tw_mouse_camera_car_look, true, "TW1",
              "In the car the mouse holds the camera turned (as far as the right stick can) while "
              "it moves and for tw_mouse_camera_car_hold_ms after, instead of the camera swinging "
              "back behind the car at once");
REX_FLAG_INT32(tw_mouse_camera_car_hold_ms, 1000, "TW1",
               "In the car: how long the look-around angle stays after the mouse stops before the "
               "camera swings back behind the car",
               .range(0, 10000));
TW_FLAG_STORAGE_ACCESSOR(tw_pad_layout_vehicle_ms);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_sensitivity);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_invert_y);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_direct);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_catchup);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_hold_ms);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_trace);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_log);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_car_look);
TW_FLAG_STORAGE_ACCESSOR(tw_mouse_camera_car_hold_ms);

namespace {

using tarnwell::hooks::GuestMemory;

// Fields of the camera object (r31 at the hook sites), of the anchor and of a car view record.
constexpr uint32_t kCameraPitch = 108;
constexpr uint32_t kCameraYaw = 112;
constexpr uint32_t kCameraViewIndex = 320;
constexpr uint32_t kCameraMode = 324;
constexpr uint32_t kAnchorTraced = 116;  // eight floats
// Also the fourth of the traced floats: 116 + 3 * 4 = 128.
constexpr uint32_t kAnchorYaw = 128;
constexpr uint32_t kCarViewSize = 36;
constexpr uint32_t kCarViewUp = 20;
constexpr uint32_t kCarViewDown = 24;
constexpr uint32_t kCarViewSide = 28;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegrees = 0.017453292f;  // pi / 180
// About 86 degrees. Being less than half a turn, it leaves the target on the side the mouse
// pointed to after wrapping.
constexpr float kPendingYawLimit = 1.5f;
// Ends the halving of a released angle, which would otherwise go on through ever smaller values:
// from 1.5 it takes 14 halvings to fall below this.
constexpr float kPendingFloor = 1e-4f;
// A pending angle older than this (no catch-up call since) is dropped; so are the car's held
// angles after this long without a car camera call.
constexpr int64_t kStaleNs = 250'000'000;
constexpr uint32_t kTraceLines = 20000;
constexpr uint32_t kPeriodicCalls = 300;

// kDelta adds one mouse step to the camera's angles. kAbsolute can also keep a pending angle
// across calls and turn the anchor.
enum class Mode { kDelta, kAbsolute };

// The part of the mouse turn the camera has not made yet. last_yaw and last_pitch are the angles
// read at the last call, before the pending part was added, so the next call can tell how far the
// game moved the camera.
struct CatchUp {
  float pending_yaw = 0;
  float pending_pitch = 0;
  float last_yaw = 0;
  float last_pitch = 0;
  bool valid = false;
  int64_t time_ns = 0;
  int64_t last_move_ns = 0;
};

// The look-around angles added on top of the game's car camera. A last_move_ns of 0 means no mouse
// movement since the last reset.
struct CarLook {
  float held_yaw = 0;
  float held_pitch = 0;
  int64_t last_move_ns = 0;
  int64_t last_call_ns = 0;
};

// The camera routines run on one guest thread: only the anchor is shared.
std::atomic<uint32_t> anchor{0};
// Counts the anchor hook's calls. While anchor_frames_at_turn equals it, the anchor has had its
// mouse step for this frame and must not get another.
uint64_t anchor_frames = 0;
uint64_t anchor_frames_at_turn = 0;
uint32_t calls = 0;
uint32_t trace_lines = 0;
CatchUp catch_up;
CarLook car;
// Every variable of the hooks' state has to be listed here, or a test starts with what the
// previous one left in it.
const tarnwell::ProcessStateReset reset_camera([] {
  anchor.store(0);
  anchor_frames = 0;
  anchor_frames_at_turn = 0;
  calls = 0;
  trace_lines = 0;
  catch_up = {};
  car = {};
});

// Into [-pi, pi] by whole turns. Huge values are first reduced in double, where a turn still
// changes them; values that are no number or infinite come back as they are.
float Wrap(float value) {
  if (!std::isfinite(value)) return value;
  // Up to 64 pi the loops below need at most 32 rounds. For example, 4.0 becomes 4.0 - 6.2831855 =
  // -2.2831855.
  if (std::fabs(value) > 64 * kPi)
    value = static_cast<float>(std::remainder(double(value), double(kTwoPi)));
  while (value > kPi) value -= kTwoPi;
  while (value < -kPi) value += kTwoPi;
  return value;
}

float PitchLimit(uint32_t camera_mode) {
  switch (camera_mode) {
    case 0:
    case 7:
    case 13:
    case 14:
      return 0.39269909f;
    case 1:
      return 0.52359879f;
    default:
      return 0.9f;
  }
}

float Sensitivity() { return static_cast<float>(FLAGS_tw_mouse_camera_sensitivity); }

bool Moved(float dx, float dy) { return dx != 0 || dy != 0; }

// Turns the camera by the mouse movement collected so far. The early returns come in a fixed
// order: the input side learns the flag's state first, then the movement is fetched, and only then
// can unreadable memory or a disabled hook end the call.
void ApplyMouseToCamera(uint64_t* camera_slot, float pitch_sign, Mode mode) {
  const char* const mode_name = mode == Mode::kAbsolute ? "absolute" : "delta";
  ++calls;
  const bool enabled = FLAGS_tw_mouse_camera;
  if (rex::input::mnk::IsMouseCameraHookActive() != enabled) {
    rex::input::mnk::SetMouseCameraHookActive(enabled);
  }
  float dx = 0, dy = 0;
  rex::input::mnk::TakeMouseCameraDelta(dx, dy);
  // `calls` is already incremented, so the first three calls are logged, then every 300th.
  const bool periodic = FLAGS_tw_mouse_camera_log && (calls < 4 || calls % kPeriodicCalls == 0);
  const auto memory = GuestMemory::Get();
  if (!memory) return;
  const auto camera = static_cast<uint32_t>(*camera_slot);
  const std::optional<float> pitch_read = memory->LoadFloat(camera + kCameraPitch);
  const std::optional<float> yaw_read = memory->LoadFloat(camera + kCameraYaw);
  if (!pitch_read || !yaw_read) return;
  const float pitch = *pitch_read;
  const float yaw = *yaw_read;
  const uint32_t anchor_object = anchor.load();
  if (periodic) {
    TW_HOOK_INFO(
        "TWCameraMouseHook[{}] #{}: active={} r31={:08X} anchor={:08X} dx={} dy={} pitch={} "
        "yaw={} pend=({}, {})",
        mode_name, calls, enabled, camera, anchor_object, dx, dy, pitch, yaw, catch_up.pending_yaw,
        catch_up.pending_pitch);
  }
  if (!enabled) return;
  // An unreadable mode counts as 0, which has the tightest pitch limit.
  const uint32_t camera_mode = memory->Load32(camera + kCameraMode).value_or(0);
  const float y = FLAGS_tw_mouse_camera_invert_y ? dy : -dy;
  const float s = Sensitivity();
  if (FLAGS_tw_mouse_camera_trace && trace_lines < kTraceLines) {
    ++trace_lines;
    float traced[8] = {};
    // Without an anchor, or in delta mode, the trace shows eight zeros.
    if (mode == Mode::kAbsolute && anchor_object != 0) {
      for (uint32_t i = 0; i < 8; ++i) {
        traced[i] = memory->LoadFloat(anchor_object + kAnchorTraced + 4 * i).value_or(0.0f);
      }
    }
    TW_HOOK_INFO(
        "TWCameraTrace {} mode={} dx={} dy={} pitch={:.4f} yaw={:.4f} pend=({:.4f},{:.4f}) "
        "anchor={:08X} a116..a144=[{:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f}]",
        mode_name, camera_mode, dx, dy, pitch, yaw, catch_up.pending_yaw, catch_up.pending_pitch,
        anchor_object, traced[0], traced[1], traced[2], traced[3], traced[4], traced[5], traced[6],
        traced[7]);
  }
  // Moving right lowers the yaw: 100 pixels at 0.003 give -0.3 radians.
  const float step_yaw = -dx * s;
  // The two hook sites pass opposite signs: with dy = 10 and no inversion, the delta hook gets
  // -0.03 and the absolute hook +0.03.
  const float step_pitch = (y * pitch_sign) * s;
  const bool moved = Moved(dx, dy);

  // One-shot path: the step is added once and not remembered. The catch-up state stays untouched
  // and goes stale if this path is used for long.
  if (mode == Mode::kDelta || !FLAGS_tw_mouse_camera_catchup) {
    if (!moved) return;
    memory->StoreFloat(camera + kCameraPitch, pitch + step_pitch);
    memory->StoreFloat(camera + kCameraYaw, yaw + step_yaw);
  } else {
    const int64_t now = tarnwell::hooks::SteadyNowNs();
    if (catch_up.valid && now - catch_up.time_ns <= kStaleNs) {
      // Subtracts what the camera has turned since the last call. With 0.30 pending and the yaw
      // gone from 1.00 to 1.10, 0.20 is left, so the target stays 1.30. Wrapping makes a move from
      // 3.10 to -3.10 count as +0.08 instead of -6.20.
      catch_up.pending_yaw -= Wrap(yaw - catch_up.last_yaw);
      catch_up.pending_pitch -= pitch - catch_up.last_pitch;
    } else {
      catch_up.pending_yaw = 0;
      catch_up.pending_pitch = 0;
    }
    // A camera angle that is no number or infinite (the game's, now or at the last call) tells
    // nothing of how far the camera got: what is pending then is dropped, and never reaches the
    // clamp, which would turn an infinite angle into a full jump.
    for (float* pending : {&catch_up.pending_yaw, &catch_up.pending_pitch}) {
      if (!std::isfinite(*pending)) *pending = 0;
    }
    // Added after the progress and the check for finite values, so this call's mouse step survives
    // even when the older pending part is dropped.
    catch_up.pending_yaw += step_yaw;
    catch_up.pending_pitch += step_pitch;
    if (moved) {
      catch_up.last_move_ns = now;
    } else if (now - catch_up.last_move_ns > int64_t(FLAGS_tw_mouse_camera_hold_ms) * 1'000'000) {
      // Released by halves, call by call (0.2, 0.1, 0.05 and so on), so the view does not jump
      // back when the hold time ends.
      for (float* pending : {&catch_up.pending_yaw, &catch_up.pending_pitch}) {
        *pending *= 0.5f;
        if (std::fabs(*pending) < kPendingFloor) *pending = 0;
      }
    }
    const float limit = PitchLimit(camera_mode);
    catch_up.pending_yaw = std::clamp(catch_up.pending_yaw, -kPendingYawLimit, kPendingYawLimit);
    catch_up.pending_pitch = std::clamp(catch_up.pending_pitch, -limit, limit);
    // The angle as read, not the target stored below. Keeping 1.30 instead of 1.00 would make a
    // camera at 1.10 look as if it had turned back by 0.20, and the pending angle would grow.
    catch_up.last_yaw = yaw;
    catch_up.last_pitch = pitch;
    catch_up.valid = true;
    catch_up.time_ns = now;
    // A camera angle the game holds as no number or infinite is left to the game for this call.
    if (catch_up.pending_yaw != 0 || catch_up.pending_pitch != 0) {
      if (std::isfinite(yaw)) {
        memory->StoreFloat(camera + kCameraYaw, Wrap(yaw + catch_up.pending_yaw));
      }
      if (std::isfinite(pitch)) {
        memory->StoreFloat(camera + kCameraPitch, pitch + catch_up.pending_pitch);
      }
    }
  }

  // The anchor gets this call's step alone, since adding the whole pending angle would count
  // earlier steps again. It is turned at most once per anchor hook call, however often the camera
  // hook runs in between.
  if (mode == Mode::kAbsolute && moved && FLAGS_tw_mouse_camera_direct && anchor_object != 0 &&
      anchor_frames != anchor_frames_at_turn) {
    // Marked as used before the read, so a failed read is not tried again until the next anchor
    // hook call.
    anchor_frames_at_turn = anchor_frames;
    if (const std::optional<float> anchor_yaw = memory->LoadFloat(anchor_object + kAnchorYaw)) {
      memory->StoreFloat(anchor_object + kAnchorYaw, Wrap(*anchor_yaw + step_yaw));
    }
  }
}

// How far a car view lets the camera turn one way, in radians. A reach that is no number or
// infinite (a record the game left half-written, or memory that holds no record) allows none:
// the clamp would pass any angle through, and the held angles must stay finite.
float Reach(const GuestMemory& memory, uint32_t address) {
  // The sign in the record does not matter: -45 and 45 both give 0.785. A negative reach would put
  // the clamp's lower bound above its upper one. A failed read gives 0, so no turn that way.
  const float reach = std::fabs(memory.LoadFloat(address).value_or(0.0f) * kDegrees);
  return std::isfinite(reach) ? reach : 0.0f;
}

// Brings the held angles up to date for the car view record at this guest address. It changes no
// guest memory itself: the car hooks add the held angles afterwards.
void UpdateCarLook(uint32_t view) {
  const auto memory = GuestMemory::Get();
  if (!memory || !FLAGS_tw_mouse_camera || !FLAGS_tw_mouse_camera_car_look) {
    // The hooks apply any held angle that is not 0, so switching the feature off must clear them
    // or the camera would stay turned.
    car = CarLook{};
    return;
  }
  if (!rex::input::mnk::IsMouseCameraHookActive()) rex::input::mnk::SetMouseCameraHookActive(true);
  float dx = 0, dy = 0;
  rex::input::mnk::TakeMouseCameraDelta(dx, dy);
  const int64_t now = tarnwell::hooks::SteadyNowNs();
  // After a gap in car camera calls the old look-around angle and its hold time no longer apply,
  // so a new drive starts looking ahead.
  if (now - car.last_call_ns > kStaleNs) car = CarLook{};
  car.last_call_ns = now;
  const bool moved = Moved(dx, dy);
  if (moved) car.last_move_ns = now;
  // The test against 0 is needed because a steady clock may start near 0, and "never moved" would
  // then look like a recent movement.
  const bool holding =
      car.last_move_ns != 0 &&
      now - car.last_move_ns <= int64_t(FLAGS_tw_mouse_camera_car_hold_ms) * 1'000'000;
  const float y = FLAGS_tw_mouse_camera_invert_y ? dy : -dy;
  const float s = Sensitivity();
  const float side = Reach(*memory, view + kCarViewSide);
  const float up = Reach(*memory, view + kCarViewUp);
  const float down = Reach(*memory, view + kCarViewDown);
  if (holding) {
    // The clamp runs without mouse movement too, so changing to a view with a smaller reach pulls
    // the held angle in at once. Up and down have separate limits.
    car.held_yaw = std::clamp(car.held_yaw - s * dx, -side, side);
    car.held_pitch = std::clamp(car.held_pitch + y * s, -down, up);
  } else {
    car.held_yaw = 0;
    car.held_pitch = 0;
  }
  if (FLAGS_tw_mouse_camera_trace && (moved || car.held_yaw != 0 || car.held_pitch != 0)) {
    TW_HOOK_INFO(
        "TWCameraTrace car view={:08X} reach yaw {:.1f} up {:.1f} down {:.1f} deg: dx={} dy={} "
        "held yaw {:.4f} pitch {:.4f} holding={}",
        view, side / kDegrees, up / kDegrees, down / kDegrees, dx, dy, car.held_yaw, car.held_pitch,
        holding);
  }
}

// Adds `held` to the float at address (a read, an add and a write).
void AddToAngle(const GuestMemory& memory, uint32_t address, float held) {
  if (const std::optional<float> angle = memory.LoadFloat(address)) {
    memory.StoreFloat(address, *angle + held);
  }
}

}  // namespace

void TWMouseAimFrameHook() { rex::input::mnk::NoteMouseAimFrame(); }

// Counts the call even when the anchor is the same object as before: the count is what allows the
// next direct turn.
void TWCameraAnchorHook(uint64_t* r3) {
  anchor.exchange(static_cast<uint32_t>(*r3));
  ++anchor_frames;
}

void TWMouseCameraDeltaHook(uint64_t* r31) { ApplyMouseToCamera(r31, 1.0f, Mode::kDelta); }

void TWMouseCameraAbsoluteHook(uint64_t* r31) { ApplyMouseToCamera(r31, -1.0f, Mode::kAbsolute); }

// For the site where the camera object already holds its angles. The record lies at r27 + 36 *
// (view index + r28): index 2 and r28 = 1 give r27 + 108.
void TWCarLookViewHook(uint64_t* r27, uint64_t* r28, uint64_t* r31) {
  const auto memory = GuestMemory::Get();
  const auto camera = static_cast<uint32_t>(*r31);
  const uint32_t view_index = memory ? memory->Load32(camera + kCameraViewIndex).value_or(0) : 0;
  // Called without guest memory as well, because that is what clears the held angles.
  UpdateCarLook(static_cast<uint32_t>(*r27) +
                kCarViewSize * (view_index + static_cast<uint32_t>(*r28)));
  if (!memory) return;
  if (car.held_yaw != 0) AddToAngle(*memory, camera + kCameraYaw, car.held_yaw);
  if (car.held_pitch != 0) AddToAngle(*memory, camera + kCameraPitch, car.held_pitch);
}

// Here r28 is the record's address itself, not an index. The yaw is still in f13, so the sum goes
// both there and into the camera object.
void TWCarLookYawHook(uint64_t* r28, uint64_t* r31, double* f13) {
  UpdateCarLook(static_cast<uint32_t>(*r28));
  if (car.held_yaw == 0) return;
  // Narrowed to float first, so that the register and guest memory hold the same value.
  const float yaw = static_cast<float>(*f13 + car.held_yaw);
  *f13 = yaw;
  if (const auto memory = GuestMemory::Get()) {
    memory->StoreFloat(static_cast<uint32_t>(*r31) + kCameraYaw, yaw);
  }
}

// Uses the pitch held by the last UpdateCarLook and does not fetch the mouse itself, so the yaw
// hook has to run before it in each camera update.
void TWCarLookPitchHook(uint64_t* r31, double* f0) {
  if (car.held_pitch == 0) return;
  const float pitch = static_cast<float>(*f0 + car.held_pitch);
  *f0 = pitch;
  if (const auto memory = GuestMemory::Get()) {
    memory->StoreFloat(static_cast<uint32_t>(*r31) + kCameraPitch, pitch);
  }
}
