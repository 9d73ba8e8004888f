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
