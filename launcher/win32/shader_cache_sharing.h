// Sending the player's shader cache to the project, with consent.
#pragma once

namespace launcher {

// Asks once for consent, then sends a changed shader cache in the background.
void ShareShaderCache();

}  // namespace launcher
