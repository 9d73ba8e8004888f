#include "prompt_overlays.h"

namespace launcher {

// No overlays are drawn yet: the game shows its own prompts.
void GeneratePromptOverlays() {}

}  // namespace launcher
