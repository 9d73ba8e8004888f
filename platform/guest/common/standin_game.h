// The stand-in's fixture side: the data its executable would carry, its frame-count setting and
// the report hook its guest code calls to log what it did. Included by tarnwell_pch.h, after the
// region's address table.
#pragma once

#include <cstdint>

#include "standin_d3d.h"

namespace tarnwell_standin {

// Offsets from tarnwell_guest::kStandinData.
inline constexpr uint32_t kPacingObject = 0x000;
inline constexpr uint32_t kFunctionTable = 0x300;
inline constexpr uint32_t kSharedCounter = 0x310;
inline constexpr uint32_t kGuardedCounter = 0x314;
inline constexpr uint32_t kThreadParams = 0x320;
inline constexpr uint32_t kServiceText = 0x340;
inline constexpr uint32_t kWorkerName = 0x380;
inline constexpr uint32_t kMsPerSecond = 0x3C0;  // double 1000
inline constexpr uint32_t kPacingZero = 0x3C8;   // f32 0, read as 968(r31) by the frame routine
inline constexpr uint32_t kVectorValues = 0x3D0;
inline constexpr uint32_t kVectorCounts = 0x3E0;
inline constexpr uint32_t kVectorResult = 0x3F0;
inline constexpr uint32_t kFrontBuffer = 0x1000;
inline constexpr uint32_t kDeviceBlock = 0x2000;  // the graphics device, kDeviceSize bytes
// The objects the game's update and start-up steps work on, in a block of their own.
inline constexpr uint32_t kGameObjects = 0x7000;
inline constexpr uint32_t kGameObjectsSize = 0x1000;
inline constexpr uint32_t kEffectFixed = 0x7000;  // an effect the game advances by a fixed step
inline constexpr uint32_t kEffectPlain = 0x7280;  // an effect that follows the frame tick
inline constexpr uint32_t kTitleParams = 0x7500;  // u32 the title mode's start state
inline constexpr uint32_t kTitleObject = 0x7510;
inline constexpr uint32_t kSaveContent = 0x7520;      // the save container's content data
inline constexpr uint32_t kSaveRootName = 0x7660;     // "save"
inline constexpr uint32_t kSaveDisposition = 0x7668;  // u32 written by the container creation
inline constexpr uint32_t kSoundEngine = 0x766C;      // u32 cues started
inline constexpr uint32_t kPhysXInvalidText = 0x7680;
inline constexpr uint32_t kPhysXPrintText = 0x76C0;
inline constexpr uint32_t kPhysXFile = 0x76E0;
inline constexpr uint32_t kCar = 0x7700;            // u32 at +0: the triggers the car read
inline constexpr uint32_t kPadState = 0x77A0;       // the pad state the game read this frame
inline constexpr uint32_t kCameraFollow = 0x7800;   // the follow camera, turned by its anchor
inline constexpr uint32_t kCameraFree = 0x7960;     // the free camera
inline constexpr uint32_t kCameraChase = 0x7AC0;    // the car's chase camera
inline constexpr uint32_t kCameraCockpit = 0x7C20;  // the car's cockpit camera
inline constexpr uint32_t kAnchor = 0x7D80;         // the object the follow camera follows
inline constexpr uint32_t kCarViews = 0x7E20;       // three car views

// Fields of the pacing object the frame routine works on (r31 there).
inline constexpr uint32_t kPacingDevice = 0x00;
inline constexpr uint32_t kPacingFrontBuffer = 0x04;
inline constexpr uint32_t kPacingFramesDone = 0x08;
inline constexpr uint32_t kPacingFrameTarget = 0x0C;
inline constexpr uint32_t kPacingFunctionTable = 0x20;
inline constexpr uint32_t kPacingCallbacks = 0x28;
inline constexpr uint32_t kPacingMsPerTick = 0x38;       // double: 1000 / rate
inline constexpr uint32_t kPacingLimiterTarget = 0x44;   // f32 ms a frame takes at least
inline constexpr uint32_t kPacingLimiterMargin = 0x48;   // f32 ms added to the limiter's sleep
inline constexpr uint32_t kPacingVblanks = 0x4C;         // u32 counted at the gate
inline constexpr uint32_t kPacingTickMax = 0x50;         // f32 upper clamp of the tick
inline constexpr uint32_t kPacingTickMin = 0x54;         // f32 lower clamp of the tick
inline constexpr uint32_t kPacingTickFactor0 = 0x1F0;    // f32
inline constexpr uint32_t kPacingTickFactor1 = 0x1F4;    // f32
inline constexpr uint32_t kPacingRate = 0x1F8;           // u64 time base ticks per second
inline constexpr uint32_t kPacingStamp = 0x200;          // u64 time base at the last present
inline constexpr uint32_t kPacingPreviousStamp = 0x208;  // u64 the one before

// Fields of an effect (r31 in the effect routine).
inline constexpr uint32_t kEffectFlags = 604;      // u32; 0x2: advanced by the fixed step
inline constexpr uint32_t kEffectFixedStep = 608;  // f32
inline constexpr uint32_t kEffectTime = 612;       // f32 how far the effect has played
inline constexpr uint32_t kEffectFlagFixedStep = 0x2;

// The game's logic tick of the current frame (f32).
inline constexpr uint32_t kFrameTick = TW_ADDR(FrameTick);

// Fields of the graphics device (made by device creation).
inline constexpr uint32_t kDeviceRing = 0x00;               // guest address of the command ring
inline constexpr uint32_t kDeviceRingWrite = 0x04;          // ring write index, in dwords
inline constexpr uint32_t kDeviceGpuPhysical = 0x08;        // physical address of the GPU memory
inline constexpr uint32_t kDeviceKicks = 0x10;              // ring kicks so far
inline constexpr uint32_t kDeviceVblanks = 0x14;            // vertical-blank interrupts counted
inline constexpr uint32_t kDeviceRingInterrupts = 0x18;     // ring interrupts counted
inline constexpr uint32_t kDeviceFrontBufferFormat = 0x1C;  // last given to the gamma dispatcher
inline constexpr uint32_t kDeviceGammaRequest = 0x2ABF;     // u8: kGammaRewrite asks for the ramp
inline constexpr uint32_t kDeviceGammaRamp = 0x3B6C;        // the ramp's three tables
inline constexpr uint32_t kDeviceSize = 0x4200;
inline constexpr uint8_t kGammaRewrite = 0x40;
inline constexpr uint32_t kFrontBufferFormat = 0x28280106;

// A gamma ramp: 256 big-endian u16 entries of red, then of green, then of blue.
inline constexpr uint32_t kRampEntries = 256;
inline constexpr uint32_t kRampRed = 0;
inline constexpr uint32_t kRampGreen = 512;
inline constexpr uint32_t kRampBlue = 1024;

// The GPU memory (TW_ADDR(GpuMemory), in the physical view): the command ring at its start, then
// the words the GPU writes back.
inline constexpr uint32_t kRingSizeLog2 = 10;  // the ring holds 1 << (10 + 3) bytes
inline constexpr uint32_t kRingBytes = 1u << (kRingSizeLog2 + 3);
inline constexpr uint32_t kGpuReadPointer = 0x2000;
inline constexpr uint32_t kReadPointerBlockLog2 = 6;
inline constexpr uint32_t kGpuFence = 0x2010;
inline constexpr uint32_t kGpuFrameWord = 0x2020;
inline constexpr uint32_t kGpuMemorySize = 0x3000;

// Command packets the ring kick writes (PM4 type 3: payload dwords - 1 in bits 16-29, opcode in
// bits 8-14); target addresses carry the endian mode in their low two bits.
constexpr uint32_t Type3Header(uint32_t opcode, uint32_t payload_dwords) {
  return 0xC0000000u | (payload_dwords - 1) << 16 | opcode << 8;
}
inline constexpr uint32_t kPacketEventWriteShd = Type3Header(0x58, 3);
inline constexpr uint32_t kPacketMemWrite = Type3Header(0x3D, 2);
inline constexpr uint32_t kPacketInterrupt = Type3Header(0x54, 1);
inline constexpr uint32_t kEventWriteSwapCount = 0x80000000;  // the fence gets the swap count
inline constexpr uint32_t kInterruptRing = 0x80000000;
inline constexpr uint32_t kEndianSwap32 = 2;
inline constexpr uint32_t kPacketDwordsPerKick = 9;

// The GPU register window and the registers the guest writes (register n at window + 4n).
inline constexpr uint32_t kRegisterWindow = 0x7FC80000;
inline constexpr uint32_t kRegisterRingWritePointer = 0x1C5;
inline constexpr uint32_t kRegisterLutMode = 0x1921;  // 0 the table, 1 the PWL ramp
inline constexpr uint32_t kRegisterLutIndex = 0x1922;
inline constexpr uint32_t kRegisterLutSequentialColor = 0x1923;
inline constexpr uint32_t kRegisterLutPwlData = 0x1924;
inline constexpr uint32_t kRegisterLutWriteMask = 0x1927;

// The title mode's state block and its fields; the stand-in's own fields are its frames in the
// current state and the buttons of the previous pad read.
inline constexpr uint32_t kTitleBlock = TW_ADDR(TitleBlock);
inline constexpr uint32_t kTitleState = 4;
inline constexpr uint32_t kTitleNext = 8;
inline constexpr uint32_t kTitleFrames = 12;
inline constexpr uint32_t kTitlePreviousButtons = 16;
// Title states: the publisher logos, the state a skip writes, the opening movie, the title
// screen, Start accepted, and the main menu the stand-in ends the title mode in.
inline constexpr uint32_t kTitleLogos = 80;
inline constexpr uint32_t kTitleAfterLogos = 97;
inline constexpr uint32_t kTitleMovie = 99;
inline constexpr uint32_t kTitleScreen = 0;
inline constexpr uint32_t kTitleStartAccepted = 106;
inline constexpr uint32_t kTitleMainMenu = 107;
// The frames in which the game drives the car: [first, end), unless the scene is held.
inline constexpr uint32_t kDriveFirstFrame = 240;
inline constexpr uint32_t kDriveEndFrame = 300;
// Fields of the car: the triggers it read, the frame its drive ends at (kDriveEndFrame, later
// while the scene is held), the frames the scene may still be held and the frames it was held.
inline constexpr uint32_t kCarTriggers = 0;
inline constexpr uint32_t kCarDriveEnd = 4;
inline constexpr uint32_t kCarHoldLeft = 8;
inline constexpr uint32_t kCarHeld = 12;

// Fields of a camera, of the object it follows (an anchor, or the car) and of a car view.
inline constexpr uint32_t kCameraPitch = 108;      // f32 radians
inline constexpr uint32_t kCameraYaw = 112;        // f32 radians
inline constexpr uint32_t kCameraViewYaw = 116;    // f32 the cockpit's yaw as it looks
inline constexpr uint32_t kCameraViewPitch = 120;  // f32 the cockpit's pitch as it looks
inline constexpr uint32_t kCameraViewIndex = 320;  // u32
inline constexpr uint32_t kCameraMode = 324;       // u32
inline constexpr uint32_t kCameraFollows = 336;    // u32 guest address of the followed object
inline constexpr uint32_t kCameraCarViews = 340;   // u32 guest address of the car views
inline constexpr uint32_t kCameraIsCockpit = 344;  // u32 not 0: the car's cockpit camera
inline constexpr uint32_t kAnchorYaw = 128;        // f32 the yaw the camera spring follows
inline constexpr uint32_t kCarViewSize = 36;
inline constexpr uint32_t kCarViewUp = 20;    // f32 degrees
inline constexpr uint32_t kCarViewDown = 24;  // f32 degrees
inline constexpr uint32_t kCarViewSide = 28;  // f32 degrees

// How long the logos and the movie play without Start (frames).
inline constexpr uint32_t kTitleLogosFrames = 240;
inline constexpr uint32_t kTitleMovieFrames = 600;

// The game's pace: at least 16.67 ms of the limiter (plus its margin) and two vertical blanks
// a frame.
inline constexpr uint32_t kGateVblanks = 2;
inline constexpr float kDefaultLimiterTargetMs = 1000.0f / 60.0f;
inline constexpr float kDefaultLimiterMarginMs = 1.0f;

inline constexpr uint32_t kFramesPerSecond = 60;
inline constexpr uint32_t kIncrementsPerThread = 1000;
inline constexpr uint32_t kWorkerStackSize = 0x10000;

// What the report hook logs (r3 at its site).
enum class Report : uint32_t {
  kStarted = 1,            // r4 game region
  kWorkerNotCreated = 2,   // r4 status of the thread creation
  kReservedStores = 3,     // r4 final counter, r5 expected
  kInterruptRegion = 4,    // r4 mfmsr inside the region, r5 mfmsr after it
  kFinished = 5,           // r4 frames swapped, r5 frame callbacks made through the table
  kDeviceCreated = 6,      // r4 graphics device, r5 physical address of its command ring
  kRingWriteBacks = 7,     // r4 fence, r5 memory-write word, as the GPU left them
  kInterruptsCounted = 8,  // r4 vertical blanks, r5 ring interrupts
  kSaveContainer = 16,     // r4 content flags, r5 the creation's result
};

// Frames the stand-in plays before its main thread returns (setting guest_demo_frames).
int32_t DemoFrames();

// Writes the initial data the stand-in executable does not carry; the entry runs it first.
void LoadImageData(uint8_t* base);

// Mid-function hook: logs a step under "core".
void StandinReportHook(uint64_t* r3, uint64_t* r4, uint64_t* r5);

// After the car's cameras (data r31): while the car scene may be held (setting
// guest_demo_car_hold) and the chase camera looks along the car's heading, the drive and the
// run go on one frame longer at the drive's last frame. Logs how the hold ended.
void HoldCarScene(uint8_t* base, uint64_t* r31);

}  // namespace tarnwell_standin
