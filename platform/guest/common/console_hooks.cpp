// The hooks as the console runs the game: none of them changes anything, and every bool hook
// leaves the guest's own test in charge. The guest module's own tests link these, since they run
// the module without the program whose game library defines the port's hooks.
#include "host_hooks.h"

void TW60FpsLimiterHook(double*, double*) {}
bool TW60FpsVblankGateHook() { return false; }
void TW60FpsEvenPacingHook(uint64_t*) {}
void TW60FpsTickHook(double*) {}
bool TW60FpsTickClampHook() { return false; }
void TW60FpsEffectStepHook(double*, uint64_t*) {}

void TWTitleModeHook(uint64_t*, uint64_t*, uint64_t*) {}

void TWVehicleFrameHook() {}

void TWMouseAimFrameHook() {}
void TWCameraAnchorHook(uint64_t*) {}
void TWMouseCameraDeltaHook(uint64_t*) {}
void TWMouseCameraAbsoluteHook(uint64_t*) {}
void TWCarLookViewHook(uint64_t*, uint64_t*, uint64_t*) {}
void TWCarLookYawHook(uint64_t*, uint64_t*, double*) {}
void TWCarLookPitchHook(uint64_t*, double*) {}

void TWGuestThreadNameHook(uint64_t*) {}

void TWPhysXReportHook(uint64_t*, uint64_t*, uint64_t*, uint64_t*) {}
void TWAudioCueHook(uint64_t*, uint64_t*, uint64_t*, uint64_t*) {}
void TWFrameEndHook() {}
void TWDrawMixUpHook(uint64_t*, uint64_t*, uint64_t*) {}
void TWDrawMixVerticesHook(uint64_t*, uint64_t*) {}
void TWDrawMixIndexedHook(uint64_t*, uint64_t*) {}
void TWTagVertexBufferHook(uint64_t*, uint64_t*) {}
void TWTagIndexBufferHook(uint64_t*, uint64_t*) {}
void TWTagTextureHook(uint64_t*, uint64_t*) {}
void TWCheckStreamSourceHook(uint64_t*) {}
void TWCheckIndicesHook(uint64_t*) {}
void TWCheckTextureHook(uint64_t*) {}
