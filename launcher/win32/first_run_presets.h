// One-time start-up steps that change the game's settings for the player.
#pragma once

namespace launcher {

// Applies the Steam Deck graphics preset once, on a Steam Deck.
void ApplySteamDeckPreset();
// Offers the native renderer once.
void OfferNativeRenderer();

}  // namespace launcher
