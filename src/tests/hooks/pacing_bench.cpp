// Frame pacing benchmark: the stand-in's frame loop (its game main: the update, the frame routine
// with its limiter, present, stamp and tick) on the real runtime with the port's pacing hooks,
// once with even pacing on and once with it off, each beside a bare loop on a thread of its own
// that sleeps to absolute 1/60 s deadlines over the same time, so that both see the same load of
// a shared machine. Frame times are taken at each present (the guest's VdSwap, through
// a graphics system that only records the steady clock). Prints, for each, p50, p99 and the
// largest deviation of the frame time from 16.667 ms, the ratio of the hooks' p99 to the bare
// loop's, and whether game time (the sum of the ticks the hooks fed the game) kept to real time
// within one tick.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rex/cvar.h"
#include "rex/memory/memory.h"
#include "rex/ppc/memory.h"
#include "rex/system/graphics_system.h"
#include "rex/system/kernel_state.h"
#include "standin_run.h"
#include "tarnwell_pch.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr int kMeasuredFrames = 1200;
// The first frames (start-up, the title mode's first states) are left out.
constexpr int kWarmUpFrames = 60;
constexpr int kRunFrames = kWarmUpFrames + kMeasuredFrames + 1;

struct Present {
  Clock::time_point at;
  float previous_tick;  // the tick the hooks fed the frame before this one
};

// Records the time of every guest swap and the game's tick at that moment; nothing is shown.
class PresentRecorder final : public rex::system::IGraphicsSystem {
 public:
  explicit PresentRecorder(std::vector<Present>* presents) : presents_(presents) {}
  uint32_t SetupPresentation(rex::ui::WindowedAppContext*) override { return 0; }
  uint32_t SetupGuestGpu(rex::runtime::FunctionDispatcher*, rex::system::KernelState*) override {
    return 0;
  }
  bool HasPresenter() const override { return false; }
  void Shutdown() override {}
  void Swap(uint32_t, uint32_t, uint32_t) override {
    const auto now = Clock::now();
    presents_->push_back({now, FrameTick()});
  }

  static float FrameTick() {
    rex::system::KernelState* kernel = rex::system::kernel_state();
    return float(rex::ppc::LoadFloat(kernel->memory()->virtual_membase(), TW_ADDR(FrameTick)));
  }

 private:
  std::vector<Present>* presents_;
};

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
  double game_minus_real_ms = 0;
  bool has_game_time = false;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The deviations of the last kMeasuredFrames frame times from 1/60 s.
Figures Deviations(const std::vector<Clock::time_point>& times) {
  std::vector<double> deviations;
  for (size_t i = times.size() - kMeasuredFrames; i < times.size(); ++i) {
    deviations.push_back(std::abs(Ms(times[i] - times[i - 1]) - kFrameMs));
  }
  std::sort(deviations.begin(), deviations.end());
  const auto at = [&](double q) { return deviations[size_t(q * double(deviations.size() - 1))]; };
  return {at(0.50), at(0.99), deviations.back()};
}

bool SetFlag(const char* name, const char* value) {
  if (rex::cvar::SetFlagByName(name, value)) return true;
  std::fprintf(stderr, "pacing bench: setting %s = %s rejected\n", name, value);
  return false;
}

// A bare loop sleeping to absolute deadlines, start + k/60 s.
Figures RunBare() {
  std::vector<Clock::time_point> times;
  times.reserve(kRunFrames);
  const auto start = Clock::now();
  for (int64_t k = 1; k <= kRunFrames; ++k) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(k * 1'000'000'000 / 60));
    times.push_back(Clock::now());
  }
  return Deviations(times);
}

// The stand-in's game for kRunFrames frames with the pacing hooks on, even pacing as given, and
// the bare loop beside it.
bool RunHooks(bool even_pacing, Figures* figures, Figures* bare) {
  if (!SetFlag("tw_60fps_even_pacing", even_pacing ? "true" : "false")) return false;
  // A pass with the setting off forgets the previous run's last frame and accumulator.
  if (!SetFlag("tw_60fps", "false")) return false;
  double tick = 0;
  TW60FpsTickHook(&tick);
  if (!SetFlag("tw_60fps", "true")) return false;

  std::vector<Present> presents;
  presents.reserve(kRunFrames + 16);
  rex::RuntimeConfig config;
  config.graphics_system = std::make_unique<PresentRecorder>(&presents);
  const auto folder = std::filesystem::temp_directory_path() /
                      (std::string("tw_pacing_bench_") + (even_pacing ? "even" : "plain"));
  std::thread bare_loop([bare] { *bare = RunBare(); });
  auto run = guest_test::RunStandin(kRunFrames, folder, std::move(config));
  bare_loop.join();
  if (!run.error.empty() || presents.size() != size_t(kRunFrames)) {
    std::fprintf(stderr, "pacing bench: the stand-in's run failed (%s, %zu presents)\n",
                 run.error.c_str(), presents.size());
    return false;
  }
  const float last_tick = PresentRecorder::FrameTick();

  std::vector<Clock::time_point> times;
  for (const Present& present : presents) times.push_back(present.at);
  *figures = Deviations(times);
  // Game time of the measured frames: the tick of frame k is read at present k + 1, the last
  // one after the run. Real time: from the present before them to the last.
  const size_t first = presents.size() - kMeasuredFrames;
  double ticks = last_tick;
  for (size_t i = first + 1; i < presents.size(); ++i) ticks += presents[i].previous_tick;
  figures->game_minus_real_ms = ticks * kFrameMs - Ms(times.back() - times[first - 1]);
  figures->has_game_time = true;
  return true;
}

void Print(const char* name, const Figures& f, const Figures& bare) {
  std::printf("%-22s p50 %6.3f ms  p99 %6.3f ms  max %7.3f ms", name, f.p50, f.p99, f.max);
  if (f.has_game_time) {
    std::printf("  p99 ratio %.2f  game-real %+7.3f ms (%s one tick)", f.p99 / bare.p99,
                f.game_minus_real_ms,
                std::abs(f.game_minus_real_ms) <= kFrameMs ? "within" : "NOT within");
  }
  std::printf("\n");
}

}  // namespace

int main() {
  Figures even, plain, bare_even, bare_plain;
  if (!RunHooks(true, &even, &bare_even)) return 1;
  if (!RunHooks(false, &plain, &bare_plain)) return 1;
  std::printf("Frame time deviation from %.3f ms over %d frames:\n", kFrameMs, kMeasuredFrames);
  Print("bare deadline sleep", bare_even, bare_even);
  Print("hooks, even pacing on", even, bare_even);
  Print("bare deadline sleep", bare_plain, bare_plain);
  Print("hooks, even pacing off", plain, bare_plain);
  std::printf("goal: p99 ratio with even pacing on at most 1.2: %s\n",
              even.p99 <= 1.2 * bare_even.p99 ? "met" : "not met");
  return 0;
}
