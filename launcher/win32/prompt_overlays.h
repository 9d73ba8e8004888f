// Overlay images that change the game's button prompts.
#pragma once

namespace launcher {

// Draws or deletes the prompt overlays for the chosen prompt style.
void GeneratePromptOverlays();

}  // namespace launcher
