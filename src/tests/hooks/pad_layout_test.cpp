// The controller-layout filter and keyboard driving, on pad states in the guest's byte order as
// the runtime hands them over, with the driving state from the vehicle hook.
#include "hook_fixture.h"
#include "rex/input/input.h"
#include "rex/input/input_types.h"
#include "tarnwell_hooks.h"

namespace {

using hooks_test::HookTest;
using rex::input::GamepadValues;

constexpr uint16_t kA = rex::input::kButtonA;
constexpr uint16_t kX = rex::input::kButtonX;

class PadLayoutTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    TWInstallPadLayoutFilter();
    Set("tw_pad_layout", "original");
    Set("tw_pad_layout_log", "false");
    Set("tw_keyboard_driving", "true");
    Set("tw_pad_layout_vehicle_ms", "150");
    StopDriving();
  }

  // The state the game gets for one read.
  static GamepadValues Read(uint32_t user, const GamepadValues& pad, bool keyboard = false) {
    rex::input::X_INPUT_GAMEPAD guest = rex::input::ToGuestGamepad(pad);
    rex::input::ApplyStateFilter(user, keyboard, guest);
    return rex::input::FromGuestGamepad(guest);
  }
  static GamepadValues Pad(uint16_t buttons, uint8_t lt, uint8_t rt, int16_t ly = 0) {
    GamepadValues pad;
    pad.buttons = buttons;
    pad.left_trigger = lt;
    pad.right_trigger = rt;
    pad.thumb_lx = 1234;
    pad.thumb_ly = ly;
    pad.thumb_rx = -77;
    pad.thumb_ry = 5;
    return pad;
  }
  static void Drive() {
    TWVehicleFrameHook();
    Read(0, Pad(0, 0, 0));  // the filter notices the change of driving
  }
  static void StopDriving() {
    AdvanceMs(5000);
    Read(0, Pad(0, 0, 0));
    Read(1, Pad(0, 0, 0));
  }
};

TEST_F(PadLayoutTest, TheOriginalLayoutPassesEveryStateUnchanged) {
  for (const GamepadValues& pad : {Pad(kA | kX, 200, 31), Pad(0, 255, 255, -32768), Pad(0, 0, 0)}) {
    const GamepadValues out = Read(0, pad);
    EXPECT_EQ(out.buttons, pad.buttons);
    EXPECT_EQ(out.left_trigger, pad.left_trigger);
    EXPECT_EQ(out.right_trigger, pad.right_trigger);
    EXPECT_EQ(out.thumb_ly, pad.thumb_ly);
  }
}

TEST_F(PadLayoutTest, QuellcutLayoutFollowsWhatEachPressMeantWhenItBegan) {
  Set("tw_pad_layout", "qc");
  // Each row is one read of user 0; a press keeps its meaning until its button is released.
  const struct {
    const char* what;
    uint16_t buttons;
    uint8_t lt, rt;
    uint16_t game_buttons;
    uint8_t game_lt, game_rt;
  } reads[] = {
      {"LT aims: the game's RT", 0, 200, 0, 0, 0, 200},
      {"A while aiming: a full LT", kA, 200, 0, 0, 255, 200},
      {"A released", 0, 200, 0, 0, 0, 200},
      {"LT released", 0, 0, 0, 0, 0, 0},
      {"A with LT at rest stays A", kA | kX, 0, 0, kA | kX, 0, 0},
      {"LT pulled while A is held: still A", kA | kX, 255, 0, kA | kX, 0, 255},
      {"both released", 0, 0, 0, 0, 0, 0},
      {"RT at 30 is not held", 0, 0, 30, 0, 0, 0},
      {"RT outside aiming: the old LT", 0, 0, 255, 0, 255, 0},
      {"RT held, LT pulled: still LT", 0, 255, 200, 0, 200, 255},
      {"released", 0, 0, 0, 0, 0, 0},
      {"RT while aiming: A", 0, 255, 255, kA, 0, 255},
      {"released", 0, 0, 0, 0, 0, 0},
      {"A while aiming", kA, 200, 0, 0, 255, 200},
      {"LT released, RT pressed, A held: LT is the raw RT", kA, 0, 99, 0, 99, 0},
  };
  for (const auto& r : reads) {
    const GamepadValues out = Read(0, Pad(r.buttons, r.lt, r.rt, 300));
    EXPECT_EQ(out.buttons, r.game_buttons) << r.what;
    EXPECT_EQ(out.left_trigger, r.game_lt) << r.what;
    EXPECT_EQ(out.right_trigger, r.game_rt) << r.what;
    EXPECT_EQ(out.thumb_ly, 300) << r.what;
    EXPECT_EQ(out.thumb_lx, 1234) << r.what;
  }
  // Each user has latches of its own; users above 3 pass unchanged.
  EXPECT_EQ(Read(1, Pad(kA, 0, 0)).buttons, kA);
  EXPECT_EQ(Read(1, Pad(kA, 255, 0)).buttons, kA);
  EXPECT_EQ(Read(2, Pad(kA, 255, 0)).left_trigger, 255);
  const GamepadValues user4 = Read(4, Pad(kA, 255, 0));
  EXPECT_EQ(user4.buttons, kA);
  EXPECT_EQ(user4.left_trigger, 255);
  EXPECT_EQ(user4.right_trigger, 0);
}

TEST_F(PadLayoutTest, DrivingIsNeverRemappedAndEndsTheLatches) {
  Set("tw_pad_layout", "qc");
  Read(0, Pad(kA, 0, 0));  // A latched as A
  Drive();
  EXPECT_EQ(Logged("Controller layout: Ferrin is driving, Quellcut remap paused (car on RT/LT)"),
            1u);
  const GamepadValues driving = Read(0, Pad(kA, 200, 100));
  EXPECT_EQ(driving.buttons, kA);
  EXPECT_EQ(driving.left_trigger, 200);
  EXPECT_EQ(driving.right_trigger, 100);
  // A still held when driving ends is latched anew by the LT of that moment.
  AdvanceMs(150);
  EXPECT_EQ(Read(0, Pad(kA, 200, 0)).left_trigger, 255);
  EXPECT_EQ(Logged("Controller layout: Ferrin stopped driving, Quellcut remap active"), 1u);
}

TEST_F(PadLayoutTest, DrivingLastsTheSettingsTimeAfterTheLastDrivingFrame) {
  EXPECT_FALSE(IsDriving());
  TWVehicleFrameHook();
  EXPECT_EQ(Logged("Vehicle: the car reads the pad triggers (Ferrin is at the wheel)"), 1u);
  AdvanceMs(100);
  EXPECT_TRUE(IsDriving());
  AdvanceMs(50);
  EXPECT_FALSE(IsDriving());
  Set("tw_pad_layout_vehicle_ms", "2000");
  EXPECT_TRUE(IsDriving());
  AdvanceMs(1849);
  EXPECT_TRUE(IsDriving());
  // Frames 0.5 s apart are one drive; a frame more than a second after the last starts another.
  TWVehicleFrameHook();
  EXPECT_EQ(Logged("Vehicle: the car reads"), 2u);
  AdvanceMs(500);
  TWVehicleFrameHook();
  EXPECT_EQ(Logged("Vehicle: the car reads"), 2u);
  AdvanceMs(1200);
  TWVehicleFrameHook();
  EXPECT_EQ(Logged("Vehicle: the car reads"), 3u);
}

TEST_F(PadLayoutTest, KeyboardDrivingTurnsTheStickIntoTheCarsTriggers) {
  Set("tw_pad_layout", "qc");  // never applies to keyboard states
  EXPECT_EQ(Read(0, Pad(kA, 0, 0, 32767), true).right_trigger, 0);  // not driving
  Drive();
  const struct {
    int16_t y;
    uint8_t lt, rt;
    uint8_t game_lt, game_rt;
    int16_t game_y;
  } states[] = {
      {32767, 0, 0, 0, 255, 0},     // W
      {-32768, 0, 0, 255, 0, 0},    // S
      {-16384, 10, 0, 128, 0, 0},   // S on a held LT: the larger
      {-16384, 200, 0, 200, 0, 0},  //
      {16384, 7, 0, 7, 128, 0},     //
      {50, 0, 0, 0, 0, 0},          // too little for the trigger's scale
      {32767, 0, 1, 0, 1, 32767},   // RT already given: unchanged
      {0, 5, 0, 5, 0, 0},           // no stick: unchanged
  };
  for (const auto& s : states) {
    const GamepadValues out = Read(0, Pad(kA, s.lt, s.rt, s.y), true);
    EXPECT_EQ(out.left_trigger, s.game_lt) << s.y;
    EXPECT_EQ(out.right_trigger, s.game_rt) << s.y;
    EXPECT_EQ(out.thumb_ly, s.game_y) << s.y;
    EXPECT_EQ(out.buttons, kA) << s.y;
  }
  EXPECT_EQ(Logged("Keyboard driving: W / S drive the car's accelerator / brake "
                   "(tw_keyboard_driving)"),
            1u)
      << "once, at the first state it changes";
  Set("tw_keyboard_driving", "false");
  EXPECT_EQ(Read(0, Pad(0, 0, 0, 32767), true).thumb_ly, 32767);
}

// The empty text (--tw_pad_layout=) is one of them, warned of the first time too.
TEST_F(PadLayoutTest, AnUnknownLayoutIsTheOriginalWithOneWarningPerNewText) {
  for (const char* text : {"", "", "QC", "QC", "Original", "QC", ""}) {
    Set("tw_pad_layout", text);
    const GamepadValues out = Read(0, Pad(kA, 255, 0));
    EXPECT_EQ(out.buttons, kA);
    EXPECT_EQ(out.left_trigger, 255);
  }
  EXPECT_EQ(Logged("tw_pad_layout = \"QC\" is not one of original / qc; treating it as original"),
            2u);
  EXPECT_EQ(Logged("tw_pad_layout = \"Original\""), 1u);
  EXPECT_EQ(Logged("tw_pad_layout = \"\" is not one of original / qc; treating it as original"),
            2u);
}

TEST_F(PadLayoutTest, TheChangeLogWritesOneLinePerChangeWithinItsBudget) {
  Set("tw_pad_layout_log", "true");
  Set("tw_pad_layout", "qc");
  Read(2, Pad(kA, 200, 0));
  Read(2, Pad(kA, 200, 0));  // held steady: no second line
  EXPECT_EQ(Logged("Pad layout (qc): user 2 raw A=1 LT=200 RT=0 -> game A=0 LT=255 RT=200 "
                   "(vehicle 0)"),
            1u);
  EXPECT_EQ(Logged("Pad layout ("), 1u);
  // Changes until the budget of the process is spent: 400 lines, then silence.
  for (int i = 0; i < 450; ++i) Read(3, Pad(0, i % 2 ? 255 : 0, 0));
  const size_t lines = Logged("Pad layout (");
  EXPECT_EQ(lines, 400u);
  Read(1, Pad(kA, 0, 0));
  EXPECT_EQ(Logged("Pad layout ("), lines);
}

}  // namespace
