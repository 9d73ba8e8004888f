// The start window without Win32: texts, button layout, focus and mouse rules.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace launcher {

inline constexpr const char* kLauncherVersion = "v2.0.11";
inline constexpr const char* kMessageCaption = "Tarnwell Recompilation";
inline constexpr const char* kControlHint = "D-Pad: Select Option   A: Confirm";
inline constexpr int32_t kClientWidth = 1280;
inline constexpr int32_t kClientHeight = 720;

// "Tarnwell Recompilation v2.0.11 | «Brassmoth»"
std::string WindowTitle();
// "TWLauncher v2.0.11  —  github.com/Brassmoth/TWRecomp"
std::string VersionLine();

enum class ButtonAction : int32_t { None = 0, Play = 1, Settings = 2, Exit = 3, InstallUpdate = 4 };

struct LauncherButton {
  int32_t left = 0;  // inside: left <= x < right, top <= y < bottom
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  WideString label;  // already translated
  bool hovered = false;
  bool pressed = false;
  ButtonAction action = ButtonAction::None;
};

struct MainWindowModel {
  std::vector<LauncherButton> buttons;  // PLAY, Settings, Exit, then the banner
  int32_t focused = 0;                  // kept across relayouts
};

// Rebuilds the buttons for a client of w by h; the banner when an update exists.
void LayoutButtons(MainWindowModel& model, int32_t width, int32_t height, bool update_available,
                   const WideString& latest_tag);

bool Contains(const LauncherButton& button, int32_t x, int32_t y);

// Virtual-key codes the window answers.
inline constexpr uint32_t kVkTab = 0x09;
inline constexpr uint32_t kVkReturn = 0x0D;
inline constexpr uint32_t kVkEscape = 0x1B;
inline constexpr uint32_t kVkSpace = 0x20;
inline constexpr uint32_t kVkLeft = 0x25;
inline constexpr uint32_t kVkUp = 0x26;
inline constexpr uint32_t kVkRight = 0x27;
inline constexpr uint32_t kVkDown = 0x28;

// What the window must do after an input event. Exit means: post WM_CLOSE.
struct InputOutcome {
  bool repaint = false;          // invalidate without erasing
  bool capture = false;          // take the mouse capture (button down)
  bool release_capture = false;  // release it (button up)
  ButtonAction action = ButtonAction::None;
};

InputOutcome OnKeyDown(MainWindowModel& model, uint32_t virtual_key);
InputOutcome OnMouseMove(MainWindowModel& model, int32_t x, int32_t y);
InputOutcome OnButtonDown(MainWindowModel& model, int32_t x, int32_t y);
InputOutcome OnButtonUp(MainWindowModel& model, int32_t x, int32_t y);
InputOutcome OnMouseLeave(MainWindowModel& model);

struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Background picture scaled to cover the client area, centred.
PixelRect BackgroundPlacement(int32_t width, int32_t height, int32_t image_width,
                              int32_t image_height);
// Logo at 42% of the client width, 4% from the left and 6% from the top.
PixelRect LogoPlacement(int32_t width, int32_t height, int32_t image_width, int32_t image_height);

}  // namespace launcher
