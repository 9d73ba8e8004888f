// The mouse camera and the car's look-around against camera objects, anchors and car views in
// guest memory, with the mouse movement handed over as the runtime collects it.
#include <cmath>
#include <limits>
#include <vector>

#include "hook_fixture.h"
#include "rex/input/mnk.h"

namespace {

using hooks_test::HookTest;

constexpr uint32_t kCamera = hooks_test::kObjects;
constexpr uint32_t kAnchor = hooks_test::kObjects + 0x200;
constexpr uint32_t kViews = hooks_test::kObjects + 0x400;
constexpr float kTwoPi = 6.2831855f;

class CameraTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    for (const char* name : {"tw_mouse_camera", "tw_mouse_camera_direct", "tw_mouse_camera_catchup",
                             "tw_mouse_camera_car_look"}) {
      Set(name, "true");
    }
    for (const char* name :
         {"tw_mouse_camera_invert_y", "tw_mouse_camera_trace", "tw_mouse_camera_log"}) {
      Set(name, "false");
    }
    Set("tw_mouse_camera_sensitivity", "0.003");
    Set("tw_mouse_camera_hold_ms", "120");
    Set("tw_mouse_camera_car_hold_ms", "1000");
    float dx, dy;
    rex::input::mnk::TakeMouseCameraDelta(dx, dy);
    // More than 250 ms since any camera call: no pending angle, no held car angle.
    AdvanceMs(1000);
    StoreFloat(kCamera + 108, 0);
    StoreFloat(kCamera + 112, 0);
    Store32(kCamera + 324, 0);
    StoreFloat(kAnchor + 128, 0);
    SetView(0, 20, 10, 60);
  }

  void SetView(uint32_t index, float up, float down, float side) {
    StoreFloat(kViews + 36 * index + 20, up);
    StoreFloat(kViews + 36 * index + 24, down);
    StoreFloat(kViews + 36 * index + 28, side);
  }
  float Pitch() { return static_cast<float>(LoadFloat(kCamera + 108)); }
  float Yaw() { return static_cast<float>(LoadFloat(kCamera + 112)); }
  void Anchor() {
    uint64_t r3 = kAnchor;
    TWCameraAnchorHook(&r3);
  }
  static void Delta(float dx, float dy) {
    rex::input::mnk::AddMouseDelta(dx, dy);
    uint64_t r31 = kCamera;
    TWMouseCameraDeltaHook(&r31);
  }
  static void Absolute(float dx, float dy) {
    rex::input::mnk::AddMouseDelta(dx, dy);
    uint64_t r31 = kCamera;
    TWMouseCameraAbsoluteHook(&r31);
  }
  // One car camera pass through the cockpit's yaw and pitch blocks: the yaw and pitch it leaves.
  std::pair<double, double> CarLook(float dx, float dy, double yaw = 0, double pitch = 0) {
    rex::input::mnk::AddMouseDelta(dx, dy);
    uint64_t r28 = kViews, r31 = kCamera;
    double f13 = yaw, f0 = pitch;
    TWCarLookYawHook(&r28, &r31, &f13);
    TWCarLookPitchHook(&r31, &f0);
    return {f13, f0};
  }
};

TEST_F(CameraTest, DeltaModeTurnsByTheStepAndAbsoluteModeFlipsThePitch) {
  Delta(10, 0);
  EXPECT_FLOAT_EQ(Yaw(), -0.03f);
  EXPECT_FLOAT_EQ(Pitch(), 0);
  Delta(0, 10);
  EXPECT_FLOAT_EQ(Pitch(), -0.03f);
  StoreFloat(kCamera + 108, 0);
  Absolute(0, 10);
  EXPECT_FLOAT_EQ(Pitch(), 0.03f);
  Set("tw_mouse_camera_invert_y", "true");
  StoreFloat(kCamera + 108, 0);
  Delta(0, 10);
  EXPECT_FLOAT_EQ(Pitch(), 0.03f);
  // No anchor turn in delta mode, and none without an anchor call since the last turn.
  Anchor();
  Delta(10, 0);
  EXPECT_EQ(LoadFloat(kAnchor + 128), 0.0);
  EXPECT_TRUE(rex::input::mnk::IsMouseCameraHookActive());
}

TEST_F(CameraTest, CatchUpKeepsWhatTheCameraHasNotReachedYet) {
  Set("tw_mouse_camera_direct", "false");
  Absolute(10, 0);  // pending -0.03, written
  EXPECT_FLOAT_EQ(Yaw(), -0.03f);
  AdvanceMs(16);
  Absolute(10, 0);  // the camera stayed where it was written: only the new step
  EXPECT_FLOAT_EQ(Yaw(), -0.06f);
  // The game pulls the camera back by half the last step: the other half stays pending.
  StoreFloat(kCamera + 112, -0.045);
  AdvanceMs(16);
  Absolute(0, 0);
  EXPECT_FLOAT_EQ(Yaw(), -0.06f);
  // A single flick of 2 rad is held at 1.5.
  AdvanceMs(16);
  Absolute(-2.0f / 0.003f, 0);
  EXPECT_NEAR(Yaw(), -0.06f + 1.5f, 1e-5);
}

TEST_F(CameraTest, ThePendingPitchIsLimitedByTheCameraMode) {
  Set("tw_mouse_camera_direct", "false");
  const struct {
    uint32_t mode;
    float limit;
  } modes[] = {{1, 0.52359879f}, {7, 0.39269909f}, {0, 0.39269909f}, {20, 0.9f}, {5, 0.9f}};
  for (const auto& m : modes) {
    AdvanceMs(1000);  // start from nothing pending
    StoreFloat(kCamera + 108, 0);
    Store32(kCamera + 324, m.mode);
    Absolute(0, 1.2f / 0.003f);
    EXPECT_FLOAT_EQ(Pitch(), m.limit) << m.mode;
  }
}

TEST_F(CameraTest, AStillMouseReleasesThePendingAngleAfterTheHoldTime) {
  Absolute(10, 0);
  StoreFloat(kCamera + 112, 0);  // the game took the camera back entirely
  AdvanceMs(100);
  Absolute(0, 0);  // within the hold time: the whole -0.03 is written again
  EXPECT_FLOAT_EQ(Yaw(), -0.03f);
  float expected = -0.03f;
  int writes = 0;
  for (int call = 0; call < 20; ++call) {
    StoreFloat(kCamera + 112, 0);
    AdvanceMs(30);
    Absolute(0, 0);
    if (Yaw() == 0) break;
    expected *= 0.5f;
    EXPECT_FLOAT_EQ(Yaw(), expected) << call;
    ++writes;
  }
  EXPECT_EQ(writes, 8);  // 0.03 / 2^9 is below 0.0001: exactly 0, and nothing is written
  // The game's own turn counts as reached too: past the hold time half of it is taken back, and
  // then the game has the camera.
  StoreFloat(kCamera + 112, 0.7);
  AdvanceMs(30);
  Absolute(0, 0);
  EXPECT_FLOAT_EQ(Yaw(), 0.35f);
  AdvanceMs(30);
  Absolute(0, 0);
  EXPECT_FLOAT_EQ(Yaw(), 0.35f);
}

TEST_F(CameraTest, APendingAngleOlderThanAQuarterSecondIsDropped) {
  Set("tw_mouse_camera_direct", "false");
  Absolute(10, 0);
  StoreFloat(kCamera + 112, 0);
  AdvanceMs(300);
  Absolute(5, 0);  // from zero plus this step
  EXPECT_FLOAT_EQ(Yaw(), -0.015f);
}

TEST_F(CameraTest, WrappedYawsStayWithinHalfATurn) {
  Set("tw_mouse_camera_direct", "false");
  StoreFloat(kCamera + 112, 3.1);
  Absolute(-0.1f / 0.003f, 0);
  EXPECT_NEAR(Yaw(), 3.2f - kTwoPi, 1e-5);
  // The wrap ends for every yaw the game may hold, however large.
  for (const float yaw : {1e30f, -3e38f, 1e7f}) {
    AdvanceMs(1000);
    StoreFloat(kCamera + 112, yaw);
    Absolute(-10, 0);
    EXPECT_LE(std::fabs(Yaw()), 3.1415927f) << yaw;
  }
  for (const float yaw :
       {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    AdvanceMs(1000);
    StoreFloat(kCamera + 112, yaw);
    Absolute(-10, 0);
    EXPECT_FALSE(std::isfinite(Yaw()));
  }
}

// One frame in which the game holds no number or an infinite angle: the camera keeps the game's
// value for that call, and once the game has its own angle back, nothing of the earlier turn is
// pending there: the next call adds only its own step (no 1.5 rad jump, no angle lost for good).
TEST_F(CameraTest, ANonFiniteAngleFromTheGameIsLeftForThatCallOnly) {
  Set("tw_mouse_camera_direct", "false");
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    uint32_t field;
    float angle;
    float restored;  // the game's own angle in the frame after
    float after;     // that angle plus the frame's step of -10 px sideways
  } cases[] = {
      {"yaw NaN", 112, kNaN, 1.0f, 1.03f},        {"yaw +inf", 112, kInf, 1.0f, 1.03f},
      {"yaw -inf", 112, -kInf, 1.0f, 1.03f},      {"pitch NaN", 108, kNaN, 0.125f, 0.125f},
      {"pitch -inf", 108, -kInf, 0.125f, 0.125f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdvanceMs(1000);
    StoreFloat(kCamera + 112, 1.0);
    StoreFloat(kCamera + 108, 0.125);
    Absolute(-0.5f / 0.003f, 0.1f / 0.003f);  // 0.5 rad of yaw and 0.1 of pitch pending
    ASSERT_NEAR(Yaw(), 1.5f, 1e-5);
    ASSERT_NEAR(Pitch(), 0.225f, 1e-5);

    StoreFloat(kCamera + c.field, c.angle);
    AdvanceMs(16);
    Absolute(-10, 0);
    const float held = static_cast<float>(LoadFloat(kCamera + c.field));
    if (std::isnan(c.angle)) {
      EXPECT_TRUE(std::isnan(held));
    } else {
      EXPECT_EQ(held, c.angle);
    }

    StoreFloat(kCamera + c.field, c.restored);
    for (int call = 0; call < 3; ++call) {
      AdvanceMs(16);
      Absolute(-10, 0);
      EXPECT_TRUE(std::isfinite(Yaw()) && std::isfinite(Pitch())) << call;
      if (call == 0) {
        EXPECT_NEAR(LoadFloat(kCamera + c.field), c.after, 1e-5);
      }
    }
  }
}

TEST_F(CameraTest, TheAnchorTurnsOncePerAnchorCall) {
  StoreFloat(kAnchor + 128, 3.13);
  Anchor();
  Absolute(-10, 0);
  Absolute(-10, 0);
  EXPECT_NEAR(LoadFloat(kAnchor + 128), 3.16f - kTwoPi, 1e-5);
  Anchor();
  Absolute(0, 0);  // no movement: no turn
  Absolute(10, 0);
  EXPECT_NEAR(LoadFloat(kAnchor + 128), 3.13f, 1e-5);
}

TEST_F(CameraTest, TheSettingOffHandsTheMouseBackToTheStick) {
  Set("tw_mouse_camera", "false");
  Delta(10, 10);
  EXPECT_FALSE(rex::input::mnk::IsMouseCameraHookActive());
  EXPECT_EQ(Yaw(), 0);
  float dx = 1, dy = 1;
  rex::input::mnk::TakeMouseCameraDelta(dx, dy);
  EXPECT_EQ(dx, 0);  // taken and dropped
  DropKernelState();
  Set("tw_mouse_camera", "true");
  Delta(10, 10);
  rex::input::mnk::TakeMouseCameraDelta(dx, dy);
  EXPECT_EQ(dx, 0);
}

TEST_F(CameraTest, NonFiniteSensitivitiesAreRejected) {
  for (const char* text : {"inf", "-inf", "nan", "1e400"}) {
    EXPECT_FALSE(rex::cvar::SetFlagByName("tw_mouse_camera_sensitivity", text)) << text;
  }
  EXPECT_EQ(rex::cvar::GetFlagByName("tw_mouse_camera_sensitivity"), "0.003000");
  Delta(10, 0);
  EXPECT_FLOAT_EQ(Yaw(), -0.03f);
}

TEST_F(CameraTest, PeriodicLinesCountBothModesAndTheTraceStopsAt20000) {
  Set("tw_mouse_camera_log", "true");
  for (int call = 0; call < 600; ++call) {
    if (call % 2) {
      Delta(0, 0);
    } else {
      Absolute(0, 0);
    }
  }
  // The first three calls of the process, then every 300th, counted over both modes.
  std::vector<int> logged_calls;
  for (const auto& line : rex::test::LogCapture::Get().Find("TWCameraMouseHook[")) {
    const size_t hash = line.text.find("] #");
    ASSERT_NE(hash, std::string::npos) << line.text;
    logged_calls.push_back(std::stoi(line.text.substr(hash + 3)));
    EXPECT_NE(line.text.find(": active=true r31=83000000 anchor="), std::string::npos);
  }
  EXPECT_EQ(logged_calls, (std::vector<int>{1, 2, 3, 300, 600}));
  Set("tw_mouse_camera_log", "false");
  Set("tw_mouse_camera_trace", "true");
  rex::test::LogCapture::Get().Clear();
  for (int call = 0; call < 20010; ++call) Delta(0, 0);
  EXPECT_EQ(Logged("TWCameraTrace delta mode=0 dx=0 dy=0 pitch=0.0000 yaw=0.0000"), 20000u);
}

TEST_F(CameraTest, TheCarHoldsTheMouseAngleWithinTheViewsReach) {
  EXPECT_NEAR(CarLook(100, 0).first, -0.3, 1e-6);
  AdvanceMs(16);
  EXPECT_NEAR(CarLook(-1000, 0).first, 1.0471976, 1e-6);  // side reach 60 degrees
  AdvanceMs(1000);
  EXPECT_NEAR(CarLook(0, -100).second, 0.3, 1e-6);
  AdvanceMs(16);
  EXPECT_NEAR(CarLook(0, -200).second, 0.34906584, 1e-6);  // up 20 degrees
  AdvanceMs(16);
  EXPECT_NEAR(CarLook(0, 200).second, -0.17453292, 1e-6);  // down 10 degrees
  // Nothing held sideways: f13 and the camera's yaw stay. The pitch hook adds the held pitch in
  // single precision and writes the camera's pitch with it.
  AdvanceMs(16);
  StoreFloat(kCamera + 112, 0.75);
  const auto [yaw, pitch] = CarLook(0, 0, 0.25, 0.5);
  EXPECT_EQ(yaw, 0.25);
  EXPECT_EQ(Yaw(), 0.75f);
  EXPECT_EQ(pitch, double(float(0.5 + double(-0.17453292f))));
  EXPECT_EQ(Pitch(), float(pitch));
}

// Whatever the view record holds, the held angles stay finite and within the reach: a reach that
// is no number or infinite allows no look-around that way, a negative one counts by its size.
TEST_F(CameraTest, TheCarsHeldAnglesStayFiniteWithinAnyReachTheRecordHolds) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    float side;
    float up;
    float yaw;    // held after dx = -50000 (well past any reach)
    float pitch;  // held after dy = -50000
  } cases[] = {
      {"no number", kNan, kNan, 0, 0},
      {"infinite", kInf, kInf, 0, 0},
      {"minus infinite", -kInf, -kInf, 0, 0},
      {"negative", -60, -20, 1.0471976f, 0.34906584f},
      {"larger than a turn", 720, 720, 12.566371f, 12.566371f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdvanceMs(1000);  // a new drive
    SetView(0, c.up, 10, c.side);
    for (int call = 0; call < 3; ++call) {
      AdvanceMs(16);
      const auto [yaw, pitch] = CarLook(-50000, -50000);
      ASSERT_TRUE(std::isfinite(yaw) && std::isfinite(pitch)) << yaw << " " << pitch;
      EXPECT_NEAR(yaw, c.yaw, 1e-5);
      EXPECT_NEAR(pitch, c.pitch, 1e-5);
    }
  }
}

TEST_F(CameraTest, TheCarsHeldAngleEndsAfterTheHoldTimeOrAPause) {
  CarLook(100, 0);
  AdvanceMs(200);
  EXPECT_NEAR(CarLook(0, 0).first, -0.3, 1e-6);
  AdvanceMs(200);
  CarLook(0, 0);
  AdvanceMs(200);
  CarLook(0, 0);
  AdvanceMs(200);
  CarLook(0, 0);
  AdvanceMs(199);  // 999 ms after the movement
  EXPECT_NEAR(CarLook(0, 0).first, -0.3, 1e-6);
  AdvanceMs(2);
  EXPECT_EQ(CarLook(0, 0).first, 0.0);
  // Without a car camera call for more than 250 ms the angle starts again from this movement.
  CarLook(100, 0);
  AdvanceMs(300);
  EXPECT_NEAR(CarLook(50, 0).first, -0.15, 1e-6);
  // With no hold time the angle stays only while the mouse moves.
  Set("tw_mouse_camera_car_hold_ms", "0");
  AdvanceMs(16);
  EXPECT_NEAR(CarLook(50, 0).first, -0.3, 1e-6);
  AdvanceMs(16);
  EXPECT_EQ(CarLook(0, 0).first, 0.0);
  // The pitch hook leaves f0 and the camera alone while nothing is held.
  StoreFloat(kCamera + 108, 0.125);
  uint64_t r31 = kCamera;
  double f0 = 0.5;
  TWCarLookPitchHook(&r31, &f0);
  EXPECT_EQ(f0, 0.5);
  EXPECT_EQ(Pitch(), 0.125f);
}

TEST_F(CameraTest, TheViewHookFindsTheViewAndAddsTheHeldAngles) {
  SetView(3, 5, 5, 10);  // views[index 2 + offset 1]
  Store32(kCamera + 320, 2);
  StoreFloat(kCamera + 112, 1.0);
  StoreFloat(kCamera + 108, 0.25);
  rex::input::mnk::AddMouseDelta(-1000, -1000);
  uint64_t r27 = kViews, r28 = 1, r31 = kCamera;
  Set("tw_mouse_camera_trace", "true");
  TWCarLookViewHook(&r27, &r28, &r31);
  EXPECT_FLOAT_EQ(Yaw(), 1.0f + 0.17453292f);
  EXPECT_FLOAT_EQ(Pitch(), 0.25f + 0.08726646f);
  EXPECT_EQ(Logged("TWCameraTrace car view=8300046C reach yaw 10.0 up 5.0 down 5.0 deg: "
                   "dx=-1000 dy=-1000 held yaw 0.1745 pitch 0.0873 holding=true"),
            1u);
  Set("tw_mouse_camera_car_look", "false");
  AdvanceMs(16);
  TWCarLookViewHook(&r27, &r28, &r31);
  EXPECT_FLOAT_EQ(Yaw(), 1.0f + 0.17453292f);  // cleared: nothing added
  EXPECT_EQ(Logged("TWCameraTrace car"), 1u);
}

}  // namespace
