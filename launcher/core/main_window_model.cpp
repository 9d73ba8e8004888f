// Button layout and the focus, hover and press rules of the start window.
#include "core/main_window_model.h"

#include <algorithm>
#include <cmath>

namespace launcher {
namespace {

// Holds the start window's behaviour as plain functions over a MainWindowModel. LayoutButtons
// fills the button list for a client size; the input handlers then change focus, hover and press
// flags and report in an InputOutcome what the window has to do. Mouse positions are compared with
// the laid-out coordinates, so the buttons must be laid out again when the size changes. The
// placement functions only compute picture rectangles.
constexpr int32_t kButtonWidth = 140;
constexpr int32_t kButtonStep = 150;        // width plus a 10-pixel gap
constexpr int32_t kButtonsFromRight = 464;  // three buttons, two gaps, 24 margin
constexpr int32_t kBannerWidth = 540;

int32_t Count(const MainWindowModel& model) { return static_cast<int32_t>(model.buttons.size()); }

// The range check matters because focused outlives a relayout: index 3, the banner, points past
// the end once the list has only three buttons.
ButtonAction FocusedAction(const MainWindowModel& model) {
  if (model.focused < 0 || model.focused >= Count(model)) return ButtonAction::None;
  return model.buttons[static_cast<std::size_t>(model.focused)].action;
}

}  // namespace

std::string WindowTitle() {
  // The literal is split after \xAB because a hex escape takes every hex digit that follows, and
  // the B of the next word is one.
  return std::string("Tarnwell Recompilation ") + kLauncherVersion +
         " | \xC2\xAB"
         "Brassmoth\xC2\xBB";
}

std::string VersionLine() {
  return std::string("TWLauncher ") + kLauncherVersion + "  \xE2\x80\x94  " + kRepositoryPage;
}

void LayoutButtons(MainWindowModel& model, int32_t width, int32_t height, bool update_available,
                   const WideString& latest_tag) {
  // New buttons start with hovered and pressed false, so a relayout during a press drops that
  // press.
  model.buttons.clear();
  const char* labels[] = {"PLAY", "Settings", "Exit"};
  const ButtonAction actions[] = {ButtonAction::Play, ButtonAction::Settings, ButtonAction::Exit};
  for (int i = 0; i < 3; ++i) {
    LauncherButton button;
    // At 1280 wide the left edges are 816, 966 and 1116, and the last button ends at 1256.
    button.left = width - kButtonsFromRight + i * kButtonStep;
    button.top = height - 68;
    button.right = button.left + kButtonWidth;
    button.bottom = height - 24;
    button.label = Translate(std::string(labels[i]));
    button.action = actions[i];
    model.buttons.push_back(std::move(button));
  }
  if (update_available) {
    LauncherButton banner;
    banner.left = std::max<int32_t>(24, (width - kBannerWidth) / 2);
    banner.top = 36;
    banner.right = banner.left + kBannerWidth;
    banner.bottom = 80;
    banner.label = Translate(std::string("Update available: ")) + latest_tag +
                   Translate(std::string(" \xE2\x80\x94 click to install"));
    banner.action = ButtonAction::InstallUpdate;
    model.buttons.push_back(std::move(banner));
  }
}

bool Contains(const LauncherButton& button, int32_t x, int32_t y) {
  return button.left <= x && x < button.right && button.top <= y && y < button.bottom;
}

InputOutcome OnKeyDown(MainWindowModel& model, uint32_t virtual_key) {
  InputOutcome outcome;
  const int32_t n = Count(model);
  switch (virtual_key) {
    case kVkTab:
    case kVkRight:
    case kVkDown:
      if (n > 0) model.focused = (model.focused + 1) % n;
      outcome.repaint = true;
      break;
    case kVkLeft:
    case kVkUp:
      // Adding n keeps the dividend from going negative: with three buttons, 0 goes to (0 + 3 - 1)
      // % 3 = 2.
      if (n > 0) model.focused = (model.focused + n - 1) % n;
      outcome.repaint = true;
      break;
    case kVkReturn:
    case kVkSpace:
      outcome.action = FocusedAction(model);
      break;
    case kVkEscape:
      outcome.action = ButtonAction::Exit;
      break;
    default:
      break;
  }
  return outcome;
}

InputOutcome OnMouseMove(MainWindowModel& model, int32_t x, int32_t y) {
  InputOutcome outcome;
  for (LauncherButton& button : model.buttons) {
    const bool inside = Contains(button, x, y);
    // Compared before the flag is overwritten, so moves within one button ask for no repaint.
    if (inside != button.hovered) outcome.repaint = true;
    button.hovered = inside;
  }
  return outcome;
}

InputOutcome OnButtonDown(MainWindowModel& model, int32_t x, int32_t y) {
  InputOutcome outcome;
  for (LauncherButton& button : model.buttons) {
    if (Contains(button, x, y)) {
      button.pressed = true;
      outcome.capture = true;
      outcome.repaint = true;
      break;
    }
  }
  return outcome;
}

// A click needs both ends on one button: pressed there and released inside it. The pressed flags
// are cleared even when the release falls outside, so none is left for the next click.
InputOutcome OnButtonUp(MainWindowModel& model, int32_t x, int32_t y) {
  InputOutcome outcome;
  outcome.release_capture = true;
  outcome.repaint = true;
  for (LauncherButton& button : model.buttons) {
    const bool was_pressed = button.pressed;
    button.pressed = false;
    if (was_pressed && Contains(button, x, y)) outcome.action = button.action;
  }
  return outcome;
}

InputOutcome OnMouseLeave(MainWindowModel& model) {
  for (LauncherButton& button : model.buttons) button.hovered = false;
  InputOutcome outcome;
  outcome.repaint = true;
  return outcome;
}

PixelRect BackgroundPlacement(int32_t width, int32_t height, int32_t image_width,
                              int32_t image_height) {
  if (image_width <= 0 || image_height <= 0) return {0, 0, width, height};
  // The larger ratio covers both sides, and the overhang is split evenly. A 640 by 480 picture in
  // 1280 by 720 gets scale 2, is drawn 1280 by 960 and starts at y = -120.
  const float scale = std::max(static_cast<float>(height) / static_cast<float>(image_height),
                               static_cast<float>(width) / static_cast<float>(image_width));
  const auto drawn_width =
      static_cast<int32_t>(std::trunc(static_cast<float>(image_width) * scale));
  const auto drawn_height =
      static_cast<int32_t>(std::trunc(static_cast<float>(image_height) * scale));
  return {(width - drawn_width) / 2, (height - drawn_height) / 2, drawn_width, drawn_height};
}

PixelRect LogoPlacement(int32_t width, int32_t height, int32_t image_width, int32_t image_height) {
  const auto target_width = static_cast<int32_t>(std::trunc(static_cast<float>(width) * 0.42f));
  // One scale for both sides keeps the proportions: at 1280 wide the target is 537, so a picture
  // of 1074 by 400 is drawn at half size. An image width of 0 gives scale 0 and an empty
  // rectangle.
  const float scale =
      image_width > 0 ? static_cast<float>(target_width) / static_cast<float>(image_width) : 0.0f;
  return {static_cast<int32_t>(std::trunc(static_cast<float>(width) * 0.04f)),
          static_cast<int32_t>(std::trunc(static_cast<float>(height) * 0.06f)),
          static_cast<int32_t>(std::trunc(static_cast<float>(image_width) * scale)),
          static_cast<int32_t>(std::trunc(static_cast<float>(image_height) * scale))};
}

}  // namespace launcher
