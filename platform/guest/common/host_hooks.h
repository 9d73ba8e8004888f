// The host functions the generated code calls at its hook sites (mid-function hooks). They are
// declared with the module and defined by the program around it (its game library), so a program
// that lacks one fails to link. A general register arrives as a pointer to its 64-bit context
// slot (r3's slot is the context itself), a floating-point register as a pointer to its double;
// a bool result true takes the branch the site sits in front of.
#pragma once

#include <cstdint>

// Frame pacing at 60 frames per second (frame routine and fixed-step effect routine).
void TW60FpsLimiterHook(double* f13, double* f0);
bool TW60FpsVblankGateHook();
void TW60FpsEvenPacingHook(uint64_t* r31);
void TW60FpsTickHook(double* f0);
bool TW60FpsTickClampHook();
void TW60FpsEffectStepHook(double* f31, uint64_t* r31);

// Title mode (entry of the title-mode routine).
void TWTitleModeHook(uint64_t* r3, uint64_t* r4, uint64_t* r5);

// Driving (the game's per-frame driving routine, after it read the pad's triggers).
void TWVehicleFrameHook();

// The mouse camera (the game's camera routines) and the car's look-around (its car camera).
void TWMouseAimFrameHook();
void TWCameraAnchorHook(uint64_t* r3);
void TWMouseCameraDeltaHook(uint64_t* r31);
void TWMouseCameraAbsoluteHook(uint64_t* r31);
void TWCarLookViewHook(uint64_t* r27, uint64_t* r28, uint64_t* r31);
void TWCarLookYawHook(uint64_t* r28, uint64_t* r31, double* f13);
void TWCarLookPitchHook(uint64_t* r31, double* f0);

// Guest thread names (first instruction of the thread-start routine).
void TWGuestThreadNameHook(uint64_t* r4);

// Diagnostics: the physics error stream, sound-effect cues, the frame routine's start, and the
// draw mix and resource origin inside the game's Direct3D functions (European build only).
void TWPhysXReportHook(uint64_t* r30, uint64_t* r25, uint64_t* r23, uint64_t* r22);
void TWAudioCueHook(uint64_t* r3, uint64_t* r4, uint64_t* r5, uint64_t* r6);
void TWFrameEndHook();
void TWDrawMixUpHook(uint64_t* r4, uint64_t* r5, uint64_t* r7);
void TWDrawMixVerticesHook(uint64_t* r4, uint64_t* r6);
void TWDrawMixIndexedHook(uint64_t* r4, uint64_t* r7);
void TWTagVertexBufferHook(uint64_t* r3, uint64_t* r31);
void TWTagIndexBufferHook(uint64_t* r3, uint64_t* r31);
void TWTagTextureHook(uint64_t* r3, uint64_t* r31);
void TWCheckStreamSourceHook(uint64_t* r5);
void TWCheckIndicesHook(uint64_t* r4);
void TWCheckTextureHook(uint64_t* r5);
