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
