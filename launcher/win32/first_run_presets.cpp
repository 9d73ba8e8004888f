#include "first_run_presets.h"

namespace launcher {

// No preset ships yet; the game's own defaults stay in force.
void ApplySteamDeckPreset() {}

// The offer is not made yet; the renderer setting stays as the player left it.
void OfferNativeRenderer() {}

}  // namespace launcher
