// Title mode and intro skip: the title-mode routine's state block, watched and written at the
// routine's entry, and Start pressed for the player through the runtime's button injection.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "process_reset.h"
#include "rex/flag_glue.h"
#include "rex/input/input.h"
#include "rex/input/input_types.h"
#include "tarnwell_build.h"
#include "tarnwell_hooks/hook_support.h"

REX_FLAG_STRING(tw_skip_intro, "off", "TW1",
                "Skip the intro: off = the four publisher logos and the opening movie play; logos "
                "= skip both, straight to the title screen; menu = also press Start for you and "
                "land in the main menu. Exact names; anything else = off (TWRecomp #19)");
REX_FLAG_BOOL(tw_title_state_log, false, "TW1",
              "Log the title mode's state transitions (logos, press start, attract demo, main "
              "menu) with a timestamp; diagnostics for the intro skip (#19)");
REX_FLAG_INT32(tw_title_block, tarnwell::kTitleBlockDefault, "TW1",
               "Guest address of the title mode's state block (PAL 0x83D7F688, USA 0x83D7F680, "
               "stored as a signed 32-bit number); 0 disables the intro skip");

namespace {

static_assert(static_cast<uint32_t>(tarnwell::kTitleBlockDefault) == TW_ADDR(TitleBlock),
              "the stand-in keeps the title block elsewhere");

// Fields of the title mode's state block.
constexpr uint32_t kBlockState = 4;
constexpr uint32_t kBlockNext = 8;
constexpr uint32_t kBlockCountdown = 48;
constexpr uint32_t kBlockLoadStep = 60;
constexpr uint32_t kBlockCleared = 6964;

// Title states.
constexpr int32_t kStateLogos = 80;
constexpr int32_t kStateMovie = 99;
constexpr int32_t kStateTitleScreen = 0;
constexpr int32_t kStateStartAccepted = 106;
constexpr uint32_t kStateAfterLogos = 97;

// Call kinds of the title-mode routine (low byte of r4).
constexpr uint32_t kKindEnter = 0;
constexpr uint32_t kKindUpdate = 1;

// Start goes to the first pad every 6th update, held for two pad reads, until the game reacts
// or these many updates pass.
constexpr uint32_t kPressInterval = 6;
constexpr uint32_t kPressReads = 2;
constexpr uint32_t kMovieUpdates = 900;
constexpr uint32_t kTitleUpdates = 1800;

enum class SkipLevel { kOff, kLogos, kMenu };

struct Level {
  SkipLevel level;
  const char* name;
};

struct TitleState {
  uint32_t block = 0;
  int32_t start_state = -1;
  bool matched = false;
  bool mismatch_warned = false;
  bool logos_skipped = false;
  bool movie_pressing = false;
  bool movie_done = false;
  uint32_t movie_frames = 0;
  bool title_pressing = false;
  bool title_done = false;
  uint32_t title_frames = 0;
  int32_t last_state = -1;
  int32_t last_next = -1;
  int32_t last_load_step = -1;
};

// What one update does, carried out in this order once the tests are done.
struct Plan {
  bool jump = false;
  bool title_message = false;
  bool movie_message = false;
  bool release = false;
  bool press = false;
  bool title_left = false;
  bool title_gave_up = false;
  bool movie_over = false;
  bool movie_gave_up = false;
};

std::mutex title_mutex;
TitleState title;  // block 0 until the title mode is entered: inactive
// None until a text is warned of: the empty text (--tw_skip_intro=) is warned of as any other.
std::optional<std::string> last_warned_skip_text;
const tarnwell::ProcessStateReset reset_title([] {
  title = {};
  last_warned_skip_text.reset();
});

// Seconds since the first line of this hook that asked for the time.
double Seconds() {
  static const int64_t start = tarnwell::hooks::SteadyNowNs();
  return double(tarnwell::hooks::SteadyNowNs() - start) / 1e9;
}

// mutex held
Level TWSkipIntroLevel(const std::string& text) {
  if (text == "off") return {SkipLevel::kOff, "off"};
  if (text == "logos") return {SkipLevel::kLogos, "logos"};
  if (text == "menu") return {SkipLevel::kMenu, "menu"};
  if (text != last_warned_skip_text) {
    last_warned_skip_text = text;
    TW_HOOK_WARN("tw_skip_intro = \"{}\" is not one of off / logos / menu; treating it as off",
                 text);
  }
  return {SkipLevel::kOff, "off"};
}

int32_t ReadField(const std::optional<tarnwell::hooks::GuestMemory>& memory, uint32_t address) {
  if (!memory) return -1;
  const std::optional<uint32_t> value = memory->Load32(address);
  return value ? static_cast<int32_t>(*value) : -1;
}

// The tests of one update (mutex held); `level` is off, logos or menu.
Plan PlanUpdate(int32_t state, int32_t next, SkipLevel level) {
  Plan plan;
  TitleState& s = title;
  if (s.start_state == -1) return plan;
  if (!s.matched) {
    if (state != s.start_state) {
      if (!s.mismatch_warned) {
        TW_HOOK_WARN(
            "title block 0x{:08X}: state {} does not match start state {}; intro skip disabled "
            "for this title entry (tw_title_block)",
            s.block, state, s.start_state);
        s.mismatch_warned = true;
      }
      return plan;
    }
    s.matched = true;
  }
  if (s.start_state != kStateLogos || level == SkipLevel::kOff) return plan;
  if (state == kStateLogos && next == kStateLogos && !s.logos_skipped) {
    s.logos_skipped = true;
    plan.jump = true;
    return plan;
  }
  if (s.logos_skipped && !s.movie_done) {
    if (state == kStateMovie && next == kStateMovie) {
      if (!s.movie_pressing) {
        s.movie_pressing = true;
        s.movie_frames = 0;
        plan.movie_message = true;
        plan.press = true;
      } else if (s.movie_frames % kPressInterval == 0) {
        plan.press = true;
      }
      if (++s.movie_frames == kMovieUpdates) {
        s.movie_done = true;
        plan.press = false;
        plan.release = true;
        plan.movie_gave_up = true;
      }
      return plan;
    }
    if (s.movie_pressing) {
      s.movie_done = true;
      plan.release = true;
      plan.movie_over = true;
    }
  }
  if (level != SkipLevel::kMenu || s.title_done) return plan;
  if (state == kStateTitleScreen && next == kStateTitleScreen) {
    if (!s.title_pressing) {
      s.title_pressing = true;
      s.title_frames = 0;
      plan.title_message = true;
      plan.press = true;
    } else if (s.title_frames >= kTitleUpdates) {
      return plan;
    } else if (s.title_frames % kPressInterval == 0) {
      plan.press = true;
    }
    if (++s.title_frames == kTitleUpdates) {
      plan.press = false;
      plan.release = true;
      plan.title_gave_up = true;
      s.title_done = true;
    }
  } else if (s.title_pressing) {
    s.title_done = true;
    plan.release = true;
    plan.title_left = true;
  }
  return plan;
}

}  // namespace

void TWTitleModeHook(uint64_t* r3, uint64_t* r4, uint64_t* r5) {
  std::lock_guard lock(title_mutex);
  const uint32_t kind = static_cast<uint32_t>(*r4) & 0xFF;
  const auto memory = tarnwell::hooks::GuestMemory::Get();
  if (kind == kKindEnter) {
    title = TitleState{};
    title.start_state = ReadField(memory, static_cast<uint32_t>(*r5));
    title.block = static_cast<uint32_t>(FLAGS_tw_title_block);
    if (FLAGS_tw_title_state_log) {
      TW_HOOK_INFO("title init: this {:08X}, params {:08X}, start state {} (t={:.2f}s)",
                   static_cast<uint32_t>(*r3), static_cast<uint32_t>(*r5), title.start_state,
                   Seconds());
    }
    return;
  }
  if (kind != kKindUpdate || title.block == 0) return;

  const uint32_t block = title.block;
  const int32_t state = ReadField(memory, block + kBlockState);
  const int32_t next = ReadField(memory, block + kBlockNext);
  const int32_t load_step = ReadField(memory, block + kBlockLoadStep);
  if (FLAGS_tw_title_state_log &&
      (state != title.last_state || next != title.last_next || load_step != title.last_load_step)) {
    const std::optional<float> countdown =
        memory ? memory->LoadFloat(block + kBlockCountdown) : std::nullopt;
    TW_HOOK_INFO("title state {} (next {}, load step {}, countdown {:.2f}) t={:.2f}s", state, next,
                 load_step, countdown.value_or(0.0f), Seconds());
    title.last_state = state;
    title.last_next = next;
    title.last_load_step = load_step;
  }
  const Level level = TWSkipIntroLevel(rex::cvar::ReadStringFlag(&FLAGS_tw_skip_intro_storage_));
  const Plan plan = PlanUpdate(state, next, level.level);

  if (plan.jump) {
    if (memory) {
      memory->Store32(block + kBlockState, kStateAfterLogos);
      memory->Store32(block + kBlockNext, kStateAfterLogos);
      memory->Store32(block + kBlockCleared, 0);
    }
    TW_HOOK_INFO("Intro skipped: title state 80 -> 97 (tw_skip_intro = {}, t={:.2f}s)", level.name,
                 Seconds());
  }
  if (plan.title_message) {
    TW_HOOK_INFO(
        "Intro skipped: pressing Start on the title screen (tw_skip_intro = menu, "
        "t={:.2f}s)",
        Seconds());
  }
  if (plan.movie_message) {
    TW_HOOK_INFO(
        "Intro skipped: pressing Start over the opening movie (tw_skip_intro = {}, "
        "t={:.2f}s)",
        level.name, Seconds());
  }
  if (plan.release) rex::input::InjectButtons(0, 0, 0);
  if (plan.press) rex::input::InjectButtons(0, rex::input::kButtonStart, kPressReads);
  if (plan.title_left) {
    if (state == kStateStartAccepted) {
      TW_HOOK_INFO("Intro skipped: Start accepted after {} frames", title.title_frames);
    } else {
      TW_HOOK_INFO(
          "Intro skipped: title screen left for state {} after {} frames without our "
          "Start",
          state, title.title_frames);
    }
  }
  if (plan.title_gave_up) {
    TW_HOOK_WARN("Intro skipped: the title screen ignored Start for {} frames; giving up",
                 kTitleUpdates);
  }
  if (plan.movie_over) {
    TW_HOOK_INFO(
        "Intro skipped: opening movie over (state {}) after {} frames of Start, "
        "t={:.2f}s",
        state, title.movie_frames, Seconds());
  }
  if (plan.movie_gave_up) {
    TW_HOOK_WARN("Intro skipped: the opening movie ignored Start for {} frames; giving up",
                 title.movie_frames);
  }
}
