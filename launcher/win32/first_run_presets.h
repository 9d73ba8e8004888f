// One-time start-up steps that change the game's settings for the player.
#pragma once

namespace launcher {

// True on a Steam Deck: the SteamDeck variable, else the GPU's DXGI name.
bool IsSteamDeck();
// Applies the Steam Deck graphics preset once, on a Steam Deck.
void ApplySteamDeckPreset();
// Offers the native renderer once.
void OfferNativeRenderer();

}  // namespace launcher
