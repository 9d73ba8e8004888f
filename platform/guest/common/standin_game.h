// The stand-in's fixture side: the data its executable would carry, its frame-count setting and
// the report hook its guest code calls to log what it did. Included by tarnwell_pch.h, after the
// region's address table.
#pragma once

#include <cstdint>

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
inline constexpr uint32_t kVectorValues = 0x3D0;
inline constexpr uint32_t kVectorCounts = 0x3E0;
inline constexpr uint32_t kVectorResult = 0x3F0;
inline constexpr uint32_t kFrontBuffer = 0x1000;

// Fields of the pacing object the frame routine works on (r31 there).
inline constexpr uint32_t kPacingDevice = 0x00;
inline constexpr uint32_t kPacingFrontBuffer = 0x04;
inline constexpr uint32_t kPacingFramesDone = 0x08;
inline constexpr uint32_t kPacingFrameTarget = 0x0C;
inline constexpr uint32_t kPacingFunctionTable = 0x20;
inline constexpr uint32_t kPacingCallbacks = 0x28;
inline constexpr uint32_t kPacingMsPerTick = 0x38;       // double: 1000 / rate
inline constexpr uint32_t kPacingMinVblanks = 0x40;      // u32: the wait's vertical blank gate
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

// The game's logic tick of the current frame (f32).
inline constexpr uint32_t kFrameTick = TW_ADDR(FrameTick);

// The stand-in's pace: one vertical blank and 16.67 ms a frame (the game itself waits for two).
inline constexpr uint32_t kDefaultMinVblanks = 1;
inline constexpr float kDefaultLimiterTargetMs = 1000.0f / 60.0f;

inline constexpr uint32_t kFrontBufferWidth = 1280;
inline constexpr uint32_t kFrontBufferHeight = 720;
inline constexpr uint32_t kFramesPerSecond = 60;
inline constexpr uint32_t kIncrementsPerThread = 1000;
inline constexpr uint32_t kWorkerStackSize = 0x10000;

// What the report hook logs (r3 at its site).
enum class Report : uint32_t {
  kStarted = 1,           // r4 game region
  kWorkerNotCreated = 2,  // r4 status of the thread creation
  kReservedStores = 3,    // r4 final counter, r5 expected
  kInterruptRegion = 4,   // r4 mfmsr inside the region, r5 mfmsr after it
  kFinished = 5,          // r4 frames swapped, r5 frame callbacks made through the table
};

// Frames the stand-in plays before its main thread returns (setting guest_demo_frames).
int32_t DemoFrames();

// Writes the initial data the stand-in executable does not carry; the entry runs it first.
void LoadImageData(uint8_t* base);

// Mid-function hook: logs a step under "core".
void StandinReportHook(uint64_t* r3, uint64_t* r4, uint64_t* r5);

}  // namespace tarnwell_standin
