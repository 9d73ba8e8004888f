#include <cstring>
#include <string_view>

#include "rex/cvar.h"
#include "rex/cvar_entries.h"
#include "rex/memory/memory.h"
#include "rex/system/kernel_state.h"
#include "tarnwell_pch.h"

namespace tarnwell_standin {
namespace {

int32_t FLAGS_guest_demo_frames = 300;

// The default of 300 stands twice, in the variable's initialiser and in the entry, and the two
// must agree. The entry keeps the variable's address, so the variable has to outlive the
// registrar.
rex::cvar::FlagRegistrar guest_demo_frames_registrar =
    rex::cvar::FlagRegistrar(rex::cvar::MakeInt32FlagEntry(
                                 "guest_demo_frames", "Guest",
                                 "Frames the stand-in guest module plays before its main thread "
                                 "returns",
                                 &FLAGS_guest_demo_frames, 300))
        .range(1, 1000000);

// Frames the hold may last at most. LoadImageData copies it into the car's record, where
// HoldCarScene counts it down; the flag itself keeps its value.
int32_t FLAGS_guest_demo_car_hold = 0;

// A test that turns the car's camera by the mouse cannot time its pointer events into the one
// second the car scene lasts; held, the scene waits for them.
rex::cvar::FlagRegistrar guest_demo_car_hold_registrar =
    rex::cvar::FlagRegistrar(
        rex::cvar::MakeInt32FlagEntry(
            "guest_demo_car_hold", "Guest",
            "Frames the stand-in's car scene may go on past its end while the car's camera looks "
            "straight ahead (0: it ends at frame 300); the frames held are played on top of "
            "guest_demo_frames",
            &FLAGS_guest_demo_car_hold, 0))
        .range(0, 1000000);

constexpr std::string_view kServiceTextValue = "Tarnwell stand-in: guest main thread running";
constexpr std::string_view kWorkerNameValue = "StandinWorker";
constexpr std::string_view kSaveRootNameValue = "save";
constexpr std::string_view kSaveFileNameValue = "TARNWELL.SAV";
constexpr std::string_view kPhysXInvalidTextValue = "NxActor::setGlobalPose: the actor is static";
constexpr std::string_view kPhysXPrintTextValue = "PhysX SDK 2.8.1 ready";
constexpr std::string_view kPhysXFileValue = "Physics/NxActor.cpp";
// The content data of the save container: a saved game (content type 1) and its file name.
constexpr uint32_t kContentType = 4;
constexpr uint32_t kContentSavedGame = 1;
constexpr uint32_t kContentFileName = 264;

uint32_t Data(uint32_t offset) { return tarnwell_guest::kStandinData + offset; }

// Writes the text and a terminating zero, which a string_view does not supply, so the destination
// needs size() + 1 bytes: 13 for the 12 characters of the save file's name. Nothing checks the
// room.
void StoreText(uint8_t* base, uint32_t address, std::string_view text) {
  std::memcpy(rex::ppc::GuestToHost(base, address), text.data(), text.size());
  rex::ppc::StoreBE8(base, address + static_cast<uint32_t>(text.size()), 0);
}

// Drops the message if there is no core logger or it does not log at info level. The source
// location is fixed here, so messages from HoldCarScene also carry the name StandinReportHook.
template <typename... Args>
void LogInfo(fmt::format_string<Args...> format, Args&&... args) {
  spdlog::logger* logger = rex::GetLoggerRaw(CoreLogCategory());
  if (logger && logger->should_log(spdlog::level::info)) {
    logger->log(spdlog::source_loc{__FILE__, __LINE__, "StandinReportHook"}, spdlog::level::info,
                format, std::forward<Args>(args)...);
  }
}

}  // namespace

// The length asked for, without held frames: with 300 here and 50 frames held, the guest's own
// target ends at 350.
int32_t DemoFrames() { return FLAGS_guest_demo_frames; }

void LoadImageData(uint8_t* base) {
  using namespace rex::ppc;
  const uint32_t pacing = Data(kPacingObject);
  // One clear runs from the region's start to the end of the device block, and the game objects
  // get their own below. Both must precede the stores, which set just the fields that start out
  // other than zero.
  std::memset(GuestToHost(base, tarnwell_guest::kStandinData), 0, kDeviceBlock + kDeviceSize);
  std::memset(GuestToHost(base, Data(kGameObjects)), 0, kGameObjectsSize);
  // The GPU memory lies in the physical view, which is always mapped: the fixture reserves it so
  // that no allocation of physical memory lands on it.
  if (rex::system::KernelState* kernel = rex::system::kernel_state()) {
    // Without a kernel state the reservation is skipped, but the memory is cleared below all the
    // same.
    kernel->memory()->physical_heap()->AllocFixed(TW_ADDR(GpuMemory), kGpuMemorySize);
  }
  std::memset(GuestToHost(base, TW_ADDR(GpuMemory)), 0, kGpuMemorySize);
  StoreBE32(base, pacing + kPacingFrontBuffer, Data(kFrontBuffer));
  StoreBE32(base, pacing + kPacingFrameTarget, static_cast<uint32_t>(DemoFrames()));
  StoreBE32(base, pacing + kPacingFunctionTable, Data(kFunctionTable));
  // The callback is reached in two steps: the pacing object holds the table's address, and the
  // table's first word holds the function's.
  StoreBE32(base, Data(kFunctionTable), tarnwell_guest::kFrameCallback);
  // Four consecutive words: entry point, the address of the shared counter, the address of the
  // name, and the stack size.
  StoreBE32(base, Data(kThreadParams) + 0, tarnwell_guest::kWorkerEntry);
  StoreBE32(base, Data(kThreadParams) + 4, Data(kSharedCounter));
  StoreBE32(base, Data(kThreadParams) + 8, Data(kWorkerName));
  StoreBE32(base, Data(kThreadParams) + 12, kWorkerStackSize);
  StoreText(base, Data(kServiceText), kServiceTextValue);
  StoreText(base, Data(kWorkerName), kWorkerNameValue);
  StoreDouble(base, Data(kMsPerSecond), 1000.0);
  StoreFloat(base, pacing + kPacingLimiterTarget, kDefaultLimiterTargetMs);
  StoreFloat(base, pacing + kPacingLimiterMargin, kDefaultLimiterMarginMs);
  StoreFloat(base, Data(kPacingZero), 0.0);
  StoreFloat(base, pacing + kPacingTickMax, 4.0);
  StoreFloat(base, pacing + kPacingTickMin, 1.0);
  StoreFloat(base, pacing + kPacingTickFactor0, 1.0);
  StoreFloat(base, pacing + kPacingTickFactor1, 1.0);
  // kFrameTick is a guest address already, not an offset into the region, so it does not go
  // through Data().
  StoreFloat(base, kFrameTick, 1.0);
  StoreBE32(base, Data(kTitleParams), kTitleLogos);
  StoreBE32(base, Data(kSaveContent) + kContentType, kContentSavedGame);
  StoreText(base, Data(kSaveContent) + kContentFileName, kSaveFileNameValue);
  StoreText(base, Data(kSaveRootName), kSaveRootNameValue);
  StoreText(base, Data(kPhysXInvalidText), kPhysXInvalidTextValue);
  StoreText(base, Data(kPhysXPrintText), kPhysXPrintTextValue);
  StoreText(base, Data(kPhysXFile), kPhysXFileValue);
  for (uint32_t camera : {kCameraFollow, kCameraFree}) {
    StoreBE32(base, Data(camera) + kCameraFollows, Data(kAnchor));
  }
  for (uint32_t camera : {kCameraChase, kCameraCockpit}) {
    StoreBE32(base, Data(camera) + kCameraFollows, Data(kCar));
    StoreBE32(base, Data(camera) + kCameraCarViews, Data(kCarViews));
  }
  StoreBE32(base, Data(kCameraCockpit) + kCameraIsCockpit, 1);
  StoreBE32(base, Data(kCar) + kCarDriveEnd, kDriveEndFrame);
  StoreBE32(base, Data(kCar) + kCarHoldLeft, static_cast<uint32_t>(FLAGS_guest_demo_car_hold));
  StoreFloat(base, Data(kAnchor) + kAnchorYaw, 0.5);
  // The car keeps its yaw at the same offset as the anchor. HoldCarScene compares the chase
  // camera's yaw with this field.
  StoreFloat(base, Data(kCar) + kAnchorYaw, 0.25);
  const float reach[3][3] = {{20, 10, 60}, {15, 15, 90}, {5, 5, 30}};  // up, down, side
  for (uint32_t view = 0; view < 3; ++view) {
    const uint32_t record = Data(kCarViews) + view * kCarViewSize;
    StoreFloat(base, record + kCarViewUp, reach[view][0]);
    StoreFloat(base, record + kCarViewDown, reach[view][1]);
    StoreFloat(base, record + kCarViewSide, reach[view][2]);
  }
  StoreBE32(base, Data(kEffectFixed) + kEffectFlags, kEffectFlagFixedStep);
  StoreFloat(base, Data(kEffectFixed) + kEffectFixedStep, 1.0);
  LoadSceneData(base);
  // Lanes of vsrah's operands, written so that lvx reads them back in lane order.
  const int16_t values[8] = {-32768, 0x7FFF, -2, 0x1234, -1, 0x4000, -0x4000, 1};
  // vsrah shifts by the low four bits of each count, so the larger counts test the masking: 0x10
  // shifts by 0 and leaves 0x7FFF as it is, 0xFFFF shifts by 15, and 0x8002 shifts by 2, turning
  // -0x4000 into -0x1000.
  const uint16_t counts[8] = {15, 0x10, 1, 4, 0xFFFF, 14, 0x8002, 0};
  for (uint32_t lane = 0; lane < 8; ++lane) {
    StoreBE16(base, Data(kVectorValues) + 14 - lane * 2, static_cast<uint16_t>(values[lane]));
    StoreBE16(base, Data(kVectorCounts) + 14 - lane * 2, counts[lane]);
  }
}

// r3 selects the message, r4 and r5 carry its two figures. Just the low 32 bits of each register
// are used.
void StandinReportHook(uint64_t* r3, uint64_t* r4, uint64_t* r5) {
  const auto a = static_cast<uint32_t>(*r4);
  const auto b = static_cast<uint32_t>(*r5);
  // There is no default case: a code outside the enumeration logs nothing.
  switch (static_cast<Report>(static_cast<uint32_t>(*r3))) {
    case Report::kStarted:
      LogInfo("Stand-in game: main thread running, game region 0x{:04X}", a);
      break;
    case Report::kWorkerNotCreated:
      LogInfo("Stand-in game: worker thread not created (status 0x{:08X})", a);
      break;
    case Report::kReservedStores:
      LogInfo("Stand-in game: reserved-store counter {} (expected {})", a, b);
      break;
    case Report::kInterruptRegion:
      LogInfo("Stand-in game: mfmsr 0x{:04X} inside the interrupt-disabled region, 0x{:04X} after",
              a, b);
      break;
    case Report::kSaveContainer:
      LogInfo("Stand-in game: save container with flags 0x{:X}: result {}", a, b);
      break;
    case Report::kFinished:
      LogInfo("Stand-in game: {} frames swapped, {} frame callbacks through the function table", a,
              b);
      break;
    case Report::kDeviceCreated:
      LogInfo("Stand-in game: graphics device at 0x{:08X}, command ring at physical 0x{:08X}", a,
              b);
      break;
    case Report::kRingWriteBacks:
      LogInfo("Stand-in game: after the last ring kick the fence holds {} and the memory write {}",
              a, b);
      break;
    case Report::kInterruptsCounted:
      LogInfo("Stand-in game: {} vertical-blank interrupts and {} ring interrupts counted", a, b);
      break;
  }
}

// Called with the data region's guest address in r31. Each call either leaves the scene alone,
// ends the hold for good, or moves the scene's end one frame on.
void HoldCarScene(uint8_t* base, uint64_t* r31) {
  using namespace rex::ppc;
  const auto data = static_cast<uint32_t>(*r31);
  const uint32_t car = data + kCar;
  const uint32_t left = LoadBE32(base, car + kCarHoldLeft);
  // Zero means that no hold was asked for, that it is used up, or that the camera has turned.
  if (left == 0) return;
  const uint32_t held = LoadBE32(base, car + kCarHeld);
  // The comparison is exact, so any difference in yaw counts as a turn. It comes before the test
  // for the scene's end, so a turn earlier in the scene also cancels the hold, and the message
  // then reports 0 frames.
  if (LoadFloat(base, data + kCameraChase + kCameraYaw) != LoadFloat(base, car + kAnchorYaw)) {
    StoreBE32(base, car + kCarHoldLeft, 0);
    LogInfo("Stand-in game: the car's camera turned; the car scene was held {} frames", held);
    return;
  }
  const uint32_t drive_end = LoadBE32(base, car + kCarDriveEnd);
  // Waits for the last frame before the end. With an end of 300, 298 frames done returns here,
  // while 299 moves the end to 301; at 300 done the end moves to 302, and so on.
  if (LoadBE32(base, data + kPacingFramesDone) + 1 < drive_end) return;
  const uint32_t target = data + kPacingObject + kPacingFrameTarget;
  StoreBE32(base, car + kCarDriveEnd, drive_end + 1);
  // The run's target grows with the scene's end, so the frames held do not shorten what follows
  // the car scene.
  StoreBE32(base, target, LoadBE32(base, target) + 1);
  StoreBE32(base, car + kCarHoldLeft, left - 1);
  StoreBE32(base, car + kCarHeld, held + 1);
  // This was the last frame allowed. `held` was read before the store above, hence the + 1 in the
  // message.
  if (left == 1) {
    LogInfo("Stand-in game: the car scene was held {} frames; the car's camera never turned",
            held + 1);
  }
}

}  // namespace tarnwell_standin
