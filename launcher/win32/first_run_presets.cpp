/*
 * Connects the start-up steps to Windows: it supplies the file paths, the Deck detection and the
 * message boxes, and passes them to overloads of the same names that take them as arguments. Their
 * returned step decides whether the player sees a message, a save error or nothing.
 */
#include "first_run_presets.h"

#include <windows.h>
// DXGI needs windows.h first.
#include <dxgi.h>

#include <string>

#include "core/first_run_presets.h"
#include "core/text.h"
#include "launcher_directory.h"
#include "save_error_box.h"

namespace launcher {

namespace {

FirstRunFiles Files() { return {LauncherIniPath(), LauncherFile(L"tarnwell.toml")}; }

bool AdaptersNameTheDeck() {
  IDXGIFactory1* factory = nullptr;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
    return false;
  }
  bool deck = false;
  IDXGIAdapter1* adapter = nullptr;
  // `!deck` is tested first, so a match ends the loop before another adapter is fetched; each
  // fetched one is released in the body.
  for (UINT index = 0; !deck && factory->EnumAdapters1(index, &adapter) != DXGI_ERROR_NOT_FOUND;
       ++index) {
    DXGI_ADAPTER_DESC1 description{};
    if (SUCCEEDED(adapter->GetDesc1(&description))) {
      deck = IsSteamDeckAdapter(WideToUtf8(std::wstring_view(description.Description)));
    }
    adapter->Release();
  }
  factory->Release();
  return deck;
}

}  // namespace

bool IsSteamDeck() {
  wchar_t value[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"SteamDeck", value, 8);
  // The call returns 0 for an unset or empty variable and the needed size, at least 8 here, when
  // the value does not fit. Only lengths 1 to 7 describe text in `value`; otherwise the adapter
  // names decide.
  if (length > 0 && length < 8 && SteamDeckVariableSaysDeck(std::wstring_view(value, length))) {
    return true;
  }
  return AdaptersNameTheDeck();
}

void ApplySteamDeckPreset() {
  SaveResult save;
  // IsSteamDeck is passed as a function, not called here.
  switch (ApplySteamDeckPreset(Files(), IsSteamDeck, &save)) {
    case PresetStep::Applied: {
      const std::wstring caption = Translate(std::string(kSteamDeckPresetCaption));
      const std::wstring text = Translate(std::string(kSteamDeckPresetText));
      MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
      break;
    }
    case PresetStep::SaveFailed:
      ShowSaveErrorBox(nullptr, save);
      break;
    default:
      break;
  }
}

void OfferNativeRenderer() {
  // Closing over nothing, this only shows the question and reports whether the answer was Yes.
  const auto ask = [] {
    const std::wstring caption = Translate(std::string(kNativeRendererOfferCaption));
    const std::wstring text = Translate(std::string(kNativeRendererOffer));
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  SaveResult save;
  if (OfferNativeRenderer(Files(), ask, &save) == OfferStep::SaveFailed) {
    ShowSaveErrorBox(nullptr, save);
  }
}

}  // namespace launcher
