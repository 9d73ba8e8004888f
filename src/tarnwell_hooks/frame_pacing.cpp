// Frame pacing at 60 frames per second: the frame routine's limiter, vertical-blank gate, time
// stamp and logic tick, and the fixed-step effects.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>

#include "process_reset.h"
#include "rex/flag_glue.h"
#include "tarnwell_hooks/hook_support.h"

// Runs the game at 60 frames per second while its own time keeps pace with the clock. The tick
// hook measures the time since its last call, converts it to units of 1/60 s and writes a whole or
// fractional tick over the game's. The even-pacing hook moves the frame's stamp in guest memory
// onto exact deadlines, and the effect hook gives fixed-step effects half of the tick stored for
// the frame. With tw_60fps off, the hooks leave the game's values as they are.
REX_FLAG_BOOL(tw_60fps, true, "TW1",
              "60 FPS: bypass the vblank-count gate, keep the in-game frame limiter at 16.67 ms "
              "and derive the logic tick from real frame time (the community patch, TWRecomp #3, "
              "tick fix #12). Needs a 60 Hz guest video mode (video_mode_refresh_rate = 60).");
REX_FLAG_DOUBLE(tw_60fps_tick_min, 0.5, "TW1",
                "Lower clamp of the real-time logic tick in 1/60 s units. 1.0 = never slower than "
                "one tick per frame (v1.1; frames shorter than 16.67 ms then ran the game ahead of "
                "the audio, #12), 0.5 = follow real time (v1.2)",
                .range(0.1, 1.0));
REX_FLAG_DOUBLE(tw_60fps_tick_max, 4.0, "TW1",
                "Upper clamp of the real-time logic tick in 1/60 s units (the game itself clamps "
                "to [1, 4]); frames longer than this are treated as a hitch",
                .range(1.0, 4.0));
REX_FLAG_BOOL(tw_60fps_stats, false, "TW1",
              "Log frame time / game-time-vs-real-time statistics every 600 frames (diagnostics "
              "for #12)");
REX_FLAG_BOOL(tw_60fps_integer_tick, true, "TW1",
              "60 FPS: feed the game whole 1/60 s ticks (1, sometimes 2) with an error "
              "accumulator, so game time tracks real time exactly while the tick stays an integer "
              "like the console's vblank count (the game's scripted scenes misbehave with "
              "fractional ticks, and this is also what the PC port does in cutscenes). false = "
              "fractional real-time tick clamped to [tw_60fps_tick_min, tw_60fps_tick_max] "
              "(1.1/1.2 behaviour)");
REX_FLAG_BOOL(tw_60fps_even_pacing, true, "TW1",
              "60 FPS: time frames from exact 1/60 s deadlines instead of from the end of the "
              "previous present, so frames average 16.667 ms and the game never catches up with a "
              "double step (the jerk while moving, #36); resyncs to real time after a hitch");
REX_FLAG_BOOL(tw_60fps_effect_step, true, "TW1",
              "60 FPS: effects the game advances by a fixed step (muzzle flashes, splashes, hits) "
              "get half the frame's tick, so they play at the console's speed instead of twice as "
              "fast");

namespace {

constexpr double kTickMs = 16.666666666666668;
// Frames longer than this (or of no length) are a hitch, a pause or the first frame.
constexpr double kLongestFrameMs = 500.0;
constexpr uint32_t kStatsFrames = 600;
// The accumulator never owes or holds more than this many ticks.
constexpr double kAccumulatorLimit = 2.0;

// Fields of the frame pacing object (r31 in the frame routine) and of a fixed-step effect.
constexpr uint32_t kPacingRate = 504;   // u64 timer ticks per second
constexpr uint32_t kPacingStamp = 512;  // u64 timer value the current frame is measured from
constexpr uint32_t kEffectFlags = 604;  // u32
constexpr uint32_t kEffectFixedStep = 0x2;
// The game's logic tick of the current frame (f32).
constexpr uint32_t kFrameTickAddress = 0x842AD3B0;
// Stops the build if this address and TW_ADDR(FrameTick) drift apart, since the effect hook reads
// the tick through the constant.
static_assert(kFrameTickAddress == TW_ADDR(FrameTick), "the stand-in keeps the tick elsewhere");
constexpr uint32_t kLoggedEffectSteps = 3;

// last_ns means something only once has_last is set. The accumulator is real time not yet given to
// the game, in ticks; below zero, the game has run ahead.
struct TickState {
  int64_t last_ns = 0;
  bool has_last = false;
  double accumulator = 0.0;
};

struct Statistics {
  uint32_t frames = 0;
  double frame_ms_sum = 0.0;
  double min_ms = 1e9;
  double max_ms = 0.0;
  double tick_sum = 0.0;
  uint32_t below_one = 0;
  uint32_t two_or_more = 0;
};

// grid is the last deadline in timer ticks. At a rate of 50,000,000 a period is 833,333 ticks and
// 20 sixtieths: the fraction goes to 20, to 40, then back to 0 with one extra tick, so three
// periods make exactly 2,500,000.
struct EvenPacing {
  uint64_t grid = 0;
  uint64_t fraction = 0;  // sixtieths of a timer tick carried to the next frame, 0 to 59
  bool active = false;
  uint64_t resyncs = 0;
};

// The frame routine runs on the one guest thread that presents: no lock.
TickState tick_state;
Statistics stats;
EvenPacing even_pacing;
std::atomic<uint32_t> effect_steps_logged{0};
const tarnwell::ProcessStateReset reset_pacing([] {
  tick_state = {};
  stats = {};
  even_pacing = {};
  effect_steps_logged.store(0);
});

// Rounds the time owed to whole ticks and carries the rest. Two frames of 1.5 ticks give 2,
// leaving -0.5, then 1, leaving 0. The result is at least 1, so a frame of 0.5 gives 1 and leaves
// a debt of -0.5.
double IntegerTick(double ticks) {
  const double x = tick_state.accumulator + ticks;
  const double rounded = std::floor(x + 0.5);
  const double most = std::max(FLAGS_tw_60fps_tick_max, 1.0);
  const double result = rounded > most ? most : std::max(1.0, rounded);
  // After a frame of 10 ticks with a maximum of 4, the 6 left over are cut to 2, so the game
  // catches up by two ticks and lets the rest go.
  tick_state.accumulator = std::clamp(x - result, -kAccumulatorLimit, kAccumulatorLimit);
  return result;
}

double FractionalTick(double ticks) {
  const double least = std::min(FLAGS_tw_60fps_tick_min, FLAGS_tw_60fps_tick_max);
  // Drops any carried time, so a switch back to whole ticks starts even.
  tick_state.accumulator = 0.0;
  return ticks > FLAGS_tw_60fps_tick_max ? FLAGS_tw_60fps_tick_max : std::max(least, ticks);
}

void CountFrame(double frame_ms, double tick) {
  ++stats.frames;
  stats.frame_ms_sum += frame_ms;
  stats.min_ms = std::min(frame_ms, stats.min_ms);
  stats.max_ms = std::max(frame_ms, stats.max_ms);
  stats.tick_sum += tick;
  if (tick < 1.0) ++stats.below_one;
  if (tick >= 2.0) ++stats.two_or_more;
}

}  // namespace

void TW60FpsLimiterHook(double* f13, double* f0) {
  if (FLAGS_tw_60fps) *f13 = *f0;
}

bool TW60FpsVblankGateHook() { return FLAGS_tw_60fps; }

bool TW60FpsTickClampHook() { return FLAGS_tw_60fps; }

void TW60FpsTickHook(double* f0) {
  const int64_t now = tarnwell::hooks::SteadyNowNs();
  if (!FLAGS_tw_60fps) {
    // The time is noted even while the feature is off, so the first frame after switching it on
    // has a real length.
    tick_state = {now, true, 0.0};
    return;
  }
  // Nanoseconds to milliseconds in 64 bits and double: a frame may last longer than 4.29 s.
  const double frame_ms = tick_state.has_last ? double(now - tick_state.last_ns) / 1'000'000.0 : 0;
  tick_state.last_ns = now;
  tick_state.has_last = true;
  const bool valid = frame_ms > 0.0 && frame_ms < kLongestFrameMs;
  const double ticks = valid ? frame_ms / kTickMs : 1.0;
  const double result = FLAGS_tw_60fps_integer_tick ? IntegerTick(ticks) : FractionalTick(ticks);
  *f0 = result;

  if (valid && FLAGS_tw_60fps_stats) CountFrame(frame_ms, result);
  // Only valid frames are counted, so at 600 the sums are above zero and can be divided by. 600
  // ticks in 10 seconds give a game/real of 1.0.
  if (stats.frames < kStatsFrames) return;
  TW_HOOK_INFO(
      "TW60 stats: {} frames avg {:.3f} ms (min {:.2f} max {:.2f}), tick<1 on {} frames, "
      "tick>=2 on {} frames, accumulator {:+.3f}; game/real {:.4f}; even pacing {} (resyncs "
      "total {})",
      stats.frames, stats.frame_ms_sum / stats.frames, stats.min_ms, stats.max_ms, stats.below_one,
      stats.two_or_more, tick_state.accumulator, stats.tick_sum * kTickMs / stats.frame_ms_sum,
      FLAGS_tw_60fps_even_pacing, even_pacing.resyncs);
  stats = Statistics{};
}

void TW60FpsEvenPacingHook(uint64_t* r31) {
  if (!FLAGS_tw_60fps || !FLAGS_tw_60fps_even_pacing) {
    // The grid is dropped, so pacing switched on again starts from a fresh stamp without counting
    // a resync.
    even_pacing.active = false;
    even_pacing.fraction = 0;
    return;
  }
  const auto memory = tarnwell::hooks::GuestMemory::Get();
  if (!memory) return;
  const auto object = static_cast<uint32_t>(*r31);
  const std::optional<uint64_t> rate = memory->Load64(object + kPacingRate);
  const std::optional<uint64_t> stamp = memory->Load64(object + kPacingStamp);
  // Below 60 the period would be zero, and no stamp could fall within it.
  if (!rate || !stamp || *rate < 60) return;
  const uint64_t period = *rate / 60;
  const uint64_t remainder = *rate % 60;
  if (even_pacing.active) {
    const uint64_t carry = even_pacing.fraction + remainder;
    const uint64_t next = even_pacing.grid + period + (carry >= 60 ? 1 : 0);
    // The first test keeps the unsigned subtraction from wrapping. With a period of 1000 and a
    // deadline of 11000, a stamp of 11200 is pulled back to 11000, while 10900 or 12000 leads to a
    // resync.
    if (*stamp >= next && *stamp - next < period) {
      even_pacing.grid = next;
      even_pacing.fraction = carry >= 60 ? carry - 60 : carry;
      if (*stamp != next) memory->Store64(object + kPacingStamp, next);
      return;
    }
    ++even_pacing.resyncs;
  }
  even_pacing.grid = *stamp;
  even_pacing.fraction = 0;
  even_pacing.active = true;
}

void TW60FpsEffectStepHook(double* f31, uint64_t* r31) {
  if (!FLAGS_tw_60fps || !FLAGS_tw_60fps_effect_step) return;
  const auto memory = tarnwell::hooks::GuestMemory::Get();
  if (!memory) return;
  const auto effect = static_cast<uint32_t>(*r31);
  const std::optional<uint32_t> flags = memory->Load32(effect + kEffectFlags);
  if (!flags || (*flags & kEffectFixedStep) == 0) return;
  const std::optional<float> tick = memory->LoadFloat(kFrameTickAddress);
  if (!tick) return;
  // A tick of 1 gives a step of 0.5 and a tick of 2 gives 1.0, so the effect follows the frame's
  // length. When a read above fails, f31 keeps the game's own step.
  const double step = double(*tick) * 0.5;
  if (effect_steps_logged.fetch_add(1) < kLoggedEffectSteps) {
    TW_HOOK_INFO(
        "60 FPS: fixed-step effect {:08X} (flags {:08X}) advances by {} instead of {} (tick {})",
        effect, *flags, step, *f31, *tick);
  }
  *f31 = step;
}
