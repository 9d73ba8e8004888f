// Title mode and intro skip: the hook at the title-mode routine's entry against the state block,
// with the Start presses it hands the runtime's button injection.
#include "hook_fixture.h"
#include "rex/input/input.h"

namespace {

using hooks_test::HookTest;

constexpr uint32_t kBlock = 0x83D7F688;  // the European build's default of tw_title_block
constexpr uint32_t kParams = hooks_test::kObjects;
constexpr uint32_t kTitleObject = hooks_test::kObjects + 0x100;

class TitleModeTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    Set("tw_skip_intro", "off");
    Set("tw_title_state_log", "false");
    Set("tw_title_block", std::to_string(int32_t(kBlock)));
    rex::input::InjectButtons(0, 0, 0);
  }
  void TearDown() override {
    rex::input::InjectButtons(0, 0, 0);
    HookTest::TearDown();
  }

  void Call(uint32_t kind, uint32_t params = kParams) {
    uint64_t r3 = kTitleObject, r4 = 0xAB00 | kind, r5 = params;
    TWTitleModeHook(&r3, &r4, &r5);
  }
  void Enter(uint32_t start_state) {
    Store32(kParams, start_state);
    Call(0);
  }
  // One per-frame update with the block showing state and next; true when it pressed Start
  // (the press reaches the next pad read; what it leaves is taken away here).
  bool Update(uint32_t state, uint32_t next) {
    Store32(kBlock + 4, state);
    Store32(kBlock + 8, next);
    Call(1);
    const bool pressed = rex::input::TakeInjectedButtons(0) == rex::input::kButtonStart;
    while (rex::input::TakeInjectedButtons(0) != 0) {
    }
    return pressed;
  }
};

TEST_F(TitleModeTest, OffWritesAndPressesNothingButTheStateLogStillRuns) {
  Set("tw_title_state_log", "true");
  Enter(80);
  EXPECT_EQ(Logged("title init: this 83000100, params 83000000, start state 80 (t="), 1u);
  Store32(kBlock + 60, 3);
  StoreFloat(kBlock + 48, 2.5);
  EXPECT_FALSE(Update(80, 80));
  EXPECT_FALSE(Update(80, 80));
  EXPECT_FALSE(Update(80, 99));
  EXPECT_EQ(Load32(kBlock + 4), 80u);
  EXPECT_EQ(Logged("title state 80 (next 80, load step 3, countdown 2.50) t="), 1u);
  EXPECT_EQ(Logged("title state 80 (next 99, load step 3, countdown 2.50) t="), 1u);
  EXPECT_EQ(Logged("Intro skipped"), 0u);
}

TEST_F(TitleModeTest, LogosJumpPastTheLogosOncePerEntry) {
  Set("tw_skip_intro", "logos");
  Enter(80);
  Store32(kBlock + 6964, 5);
  EXPECT_FALSE(Update(80, 80));
  EXPECT_EQ(Load32(kBlock + 4), 97u);
  EXPECT_EQ(Load32(kBlock + 8), 97u);
  EXPECT_EQ(Load32(kBlock + 6964), 0u);
  EXPECT_EQ(Logged("Intro skipped: title state 80 -> 97 (tw_skip_intro = logos, t="), 1u);
  EXPECT_FALSE(Update(80, 80));
  EXPECT_EQ(Load32(kBlock + 4), 80u);
  Enter(80);
  Update(80, 80);
  EXPECT_EQ(Load32(kBlock + 4), 97u);
  EXPECT_EQ(Logged("Intro skipped: title state 80 -> 97"), 2u);
}

TEST_F(TitleModeTest, MenuPressesEverySixthUpdateUntilStartIsAccepted) {
  Set("tw_skip_intro", "menu");
  Enter(80);
  Update(80, 80);               // the jump
  EXPECT_TRUE(Update(99, 99));  // Start over the movie
  EXPECT_FALSE(Update(99, 99));
  EXPECT_TRUE(Update(0, 0));  // the movie is over: release, then Start on the title screen
  EXPECT_EQ(Logged("Intro skipped: pressing Start over the opening movie (tw_skip_intro = menu"),
            1u);
  EXPECT_EQ(Logged("Intro skipped: opening movie over (state 0) after 2 frames of Start, t="), 1u);
  EXPECT_EQ(Logged("Intro skipped: pressing Start on the title screen (tw_skip_intro = menu, t="),
            1u);
  std::vector<int> pressed_at;
  for (int update = 2; update <= 14; ++update) {
    if (Update(0, 0)) pressed_at.push_back(update);
  }
  EXPECT_EQ(pressed_at, (std::vector<int>{7, 13}));
  EXPECT_FALSE(Update(106, 106));
  EXPECT_EQ(Logged("Intro skipped: Start accepted after 14 frames"), 1u);
  EXPECT_FALSE(Update(0, 0));  // done for this entry
}

TEST_F(TitleModeTest, TheTitleScreenIgnoringStartEndsThePressesAfter1800Updates) {
  Set("tw_skip_intro", "menu");
  Enter(80);
  Update(80, 99);  // the logos were never seen in states 80 and 80 together
  int presses = 0;
  for (int update = 1; update <= 1800; ++update) presses += Update(0, 0);
  EXPECT_EQ(presses, 300);  // updates 1, 7, ..., 1795; the 1800th releases instead
  EXPECT_EQ(Logged("Intro skipped: the title screen ignored Start for 1800 frames; giving up"), 1u);
  EXPECT_FALSE(Update(0, 0));
  EXPECT_FALSE(Update(0, 0));
  EXPECT_EQ(Logged("ignored Start"), 1u);
}

TEST_F(TitleModeTest, TheMovieIgnoringStartEndsThePressesAfter900Updates) {
  Set("tw_skip_intro", "logos");
  Enter(80);
  Update(80, 80);
  int presses = 0;
  for (int update = 1; update <= 900; ++update) presses += Update(99, 99);
  EXPECT_EQ(presses, 150);
  EXPECT_EQ(Logged("Intro skipped: the opening movie ignored Start for 900 frames; giving up"), 1u);
  EXPECT_FALSE(Update(99, 99));
  EXPECT_FALSE(Update(0, 0));  // logos: no presses on the title screen
}

TEST_F(TitleModeTest, ABlockNotShowingTheStartStateIsWarnedOncePerEntry) {
  Set("tw_skip_intro", "logos");
  Enter(80);
  Update(0, 0);
  Update(0, 0);
  EXPECT_EQ(Logged("title block 0x83D7F688: state 0 does not match start state 80; intro skip "
                   "disabled for this title entry (tw_title_block)"),
            1u);
  Update(80, 80);
  EXPECT_EQ(Load32(kBlock + 4), 97u);
  Enter(80);
  Update(5, 5);
  EXPECT_EQ(Logged("does not match start state"), 2u);
}

// The empty text (--tw_skip_intro=) is one of them, warned of the first time too.
TEST_F(TitleModeTest, AnUnknownLevelIsOffWithOneWarningPerNewText) {
  Enter(80);
  const char* texts[] = {"", "", "Menu", "Menu", "logo", "Menu", ""};
  for (const char* text : texts) {
    Set("tw_skip_intro", text);
    EXPECT_FALSE(Update(80, 80));
  }
  EXPECT_EQ(Load32(kBlock + 4), 80u);
  EXPECT_EQ(Logged("tw_skip_intro = \"Menu\" is not one of off / logos / menu; treating it as off"),
            2u);
  EXPECT_EQ(Logged("tw_skip_intro = \"logo\""), 1u);
  EXPECT_EQ(Logged("tw_skip_intro = \"\" is not one of off / logos / menu; treating it as off"),
            2u);
}

TEST_F(TitleModeTest, OtherKindsNoBlockAndUnreadableParametersChangeNothing) {
  Set("tw_skip_intro", "menu");
  Enter(80);
  Store32(kBlock + 4, 80);
  Store32(kBlock + 8, 80);
  Call(2);
  Call(0x11);
  EXPECT_EQ(Load32(kBlock + 4), 80u);

  Call(0, hooks_test::kUnmapped);  // start state unreadable: -1
  EXPECT_FALSE(Update(80, 80));
  EXPECT_EQ(Load32(kBlock + 4), 80u);

  Set("tw_title_block", "0");
  Enter(80);
  EXPECT_FALSE(Update(80, 80));
  EXPECT_EQ(Load32(kBlock + 4), 80u);
}

}  // namespace
