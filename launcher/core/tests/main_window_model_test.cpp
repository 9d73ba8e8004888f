/*
 * Drives the main window's model without a window. LayoutButtons places the buttons for a client
 * size, and the key and mouse handlers then change focus, hover and press state in the model and
 * return an outcome that tells the caller whether to repaint, capture the mouse or run an action.
 * Layout has to come first, because the handlers work on the buttons it placed. The last tests
 * check the placement of the pictures and the window's texts, which need no model.
 */
#include "core/main_window_model.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

MainWindowModel Laid(bool update_available, int32_t width = 1280, int32_t height = 720) {
  MainWindowModel model;
  LayoutButtons(model, width, height, update_available, u"v2.1.0");
  return model;
}

TEST(LayoutButtonsTest, ButtonsAndBannerAt1280By720) {
  const MainWindowModel model = Laid(true);
  ASSERT_EQ(model.buttons.size(), 4u);
  // Counted from the right: 1280 - 24 - 140 = 1116 for Exit, then 150 less for each button before
  // it, a width of 140 and a gap of 10. Vertically, 720 - 24 = 696 is the bottom and 44 less the
  // top.
  const int32_t lefts[] = {816, 966, 1116};
  const ButtonAction actions[] = {ButtonAction::Play, ButtonAction::Settings, ButtonAction::Exit};
  const char16_t* labels[] = {u"PLAY", u"Settings", u"Exit"};
  for (int i = 0; i < 3; ++i) {
    const LauncherButton& button = model.buttons[i];
    EXPECT_EQ(button.left, lefts[i]);
    EXPECT_EQ(button.right, lefts[i] + 140);
    EXPECT_EQ(button.top, 652);
    EXPECT_EQ(button.bottom, 696);
    EXPECT_EQ(button.action, actions[i]);
    EXPECT_EQ(button.label, labels[i]);
  }
  // The banner comes last in the list, so the indices of the other three are the same with and
  // without it. It is 540 wide and centred: (1280 - 540) / 2 = 370.
  const LauncherButton& banner = model.buttons[3];
  EXPECT_EQ(banner.left, 370);
  EXPECT_EQ(banner.right, 910);
  EXPECT_EQ(banner.top, 36);
  EXPECT_EQ(banner.bottom, 80);
  EXPECT_EQ(banner.action, ButtonAction::InstallUpdate);
  EXPECT_EQ(banner.label, u"Update available: v2.1.0 \u2014 click to install");
}

TEST(LayoutButtonsTest, NarrowAndMinimisedClients) {
  // Centring in 587 would give 23, which is raised to the margin of 24; 589 gives 24 by whole
  // division, and 600 gives 30.
  EXPECT_EQ(Laid(true, 587).buttons[3].left, 24);
  EXPECT_EQ(Laid(true, 589).buttons[3].left, 24);
  EXPECT_EQ(Laid(true, 600).buttons[3].left, 30);
  // A client of no size puts the row at negative places: the right edge is 0 - 24, the first left
  // edge 0 - 464. The layout does not clamp these, and the size check keeps index 2 valid.
  const MainWindowModel minimised = Laid(false, 0, 0);
  ASSERT_EQ(minimised.buttons.size(), 3u);
  EXPECT_EQ(minimised.buttons[0].left, -464);
  EXPECT_EQ(minimised.buttons[2].right, -24);
  EXPECT_EQ(minimised.buttons[0].top, -68);
}

TEST(LayoutButtonsTest, RelayoutKeepsFocusAndClearsMouseState) {
  MainWindowModel model = Laid(false);
  model.focused = 2;
  model.buttons[1].hovered = true;
  model.buttons[1].pressed = true;
  // Laying out again, as a resize needs, renews the buttons and with them their mouse state. Focus
  // is an index in the model and stays.
  LayoutButtons(model, 1280, 720, false, u"");
  EXPECT_EQ(model.focused, 2);
  EXPECT_FALSE(model.buttons[1].hovered);
  EXPECT_FALSE(model.buttons[1].pressed);
}

TEST(KeyboardTest, FocusAndActivationTable) {
  struct Case {
    bool banner;
    int32_t start;
    std::vector<uint32_t> keys;
    int32_t focused;
    ButtonAction last_action;
  };
  // Tab, Right and Down go forward, Left and Up back, wrapping at the number of buttons: Tab from
  // 2 gives 0 with three buttons but 3 when the banner is there. Escape exits without moving the
  // focus. A focus of 7 lies past the list, so Return has to do nothing instead of reading a
  // button there.
  const Case cases[] = {
      {false, 0, {kVkTab}, 1, ButtonAction::None},
      {false, 2, {kVkTab}, 0, ButtonAction::None},
      {false, 0, {kVkRight, kVkDown}, 2, ButtonAction::None},
      {false, 0, {kVkLeft}, 2, ButtonAction::None},
      {true, 0, {kVkUp}, 3, ButtonAction::None},
      {true, 2, {kVkTab}, 3, ButtonAction::None},
      {false, 0, {kVkReturn}, 0, ButtonAction::Play},
      {false, 1, {kVkSpace}, 1, ButtonAction::Settings},
      {false, 0, {kVkLeft, kVkReturn}, 2, ButtonAction::Exit},
      {true, 0, {kVkUp, kVkReturn}, 3, ButtonAction::InstallUpdate},
      {false, 1, {kVkEscape}, 1, ButtonAction::Exit},
      {false, 1, {'A'}, 1, ButtonAction::None},
      {false, 7, {kVkReturn}, 7, ButtonAction::None},
  };
  for (const Case& c : cases) {
    MainWindowModel model = Laid(c.banner);
    model.focused = c.start;
    InputOutcome outcome;
    // Each key replaces the outcome, so the action checked is that of the last key.
    for (uint32_t key : c.keys) outcome = OnKeyDown(model, key);
    EXPECT_EQ(model.focused, c.focused) << "start " << c.start << ", " << c.keys.size() << " keys";
    EXPECT_EQ(outcome.action, c.last_action) << "start " << c.start;
  }
  MainWindowModel model = Laid(false);
  EXPECT_TRUE(OnKeyDown(model, kVkTab).repaint);
  EXPECT_FALSE(OnKeyDown(model, 'A').repaint);
}

TEST(MouseTest, PressAndReleaseTable) {
  struct Case {
    int32_t down_x;
    int32_t up_x;
    bool captured;
    ButtonAction action;
  };
  // Between the top at 652 and the bottom at 696, so x alone decides what is hit.
  const int32_t y = 660;
  // A button holds its left edge but not its right: PLAY ends before 956, Settings (966 to 1106)
  // still holds 1105, and Exit holds 1255 but not 1256. An action needs press and release on the
  // same button.
  const Case cases[] = {
      {820, 900, true, ButtonAction::Play},
      {1000, 1105, true, ButtonAction::Settings},  // released in the gap beside it: still inside
      {820, 970, true, ButtonAction::None},        // pressed on PLAY, released over Settings
      {956, 960, false, ButtonAction::None},       // pressed in the gap
      {1116, 1255, true, ButtonAction::Exit},      // left edge in, right edge out
      {1116, 1256, true, ButtonAction::None},
  };
  for (const Case& c : cases) {
    MainWindowModel model = Laid(false);
    const InputOutcome down = OnButtonDown(model, c.down_x, y);
    EXPECT_EQ(down.capture, c.captured) << c.down_x;
    EXPECT_EQ(down.repaint, c.captured) << c.down_x;
    const InputOutcome up = OnButtonUp(model, c.up_x, y);
    // Asked for on each release here, also when the press hit no button and captured nothing.
    EXPECT_TRUE(up.release_capture);
    EXPECT_EQ(up.action, c.action) << c.down_x << " -> " << c.up_x;
    for (const LauncherButton& button : model.buttons) EXPECT_FALSE(button.pressed);
    // The first release cleared the press, so another finds nothing to act on.
    EXPECT_EQ(OnButtonUp(model, c.up_x, y).action, ButtonAction::None) << "acts only once";
  }
}

TEST(MouseTest, HoverRepaintsOnlyOnChange) {
  MainWindowModel model = Laid(false);
  EXPECT_FALSE(OnMouseMove(model, 10, 10).repaint);
  EXPECT_TRUE(OnMouseMove(model, 820, 660).repaint);
  EXPECT_TRUE(model.buttons[0].hovered);
  EXPECT_FALSE(OnMouseMove(model, 821, 661).repaint);
  // Goes from PLAY straight to Settings, so one move has to clear one hover and set the other.
  EXPECT_TRUE(OnMouseMove(model, 970, 660).repaint);
  EXPECT_FALSE(model.buttons[0].hovered);
  EXPECT_TRUE(model.buttons[1].hovered);
  OnMouseLeave(model);
  EXPECT_FALSE(model.buttons[1].hovered);
}

TEST(PlacementTest, BackgroundCoversAndLogoScales) {
  const PixelRect same = BackgroundPlacement(1280, 720, 1280, 720);
  EXPECT_EQ((std::vector<int32_t>{same.x, same.y, same.width, same.height}),
            (std::vector<int32_t>{0, 0, 1280, 720}));
  // The background covers the client, so the larger ratio counts: 1600 / 1280 = 1.25 makes the
  // height 900, and the 180 too many are split above and below, hence y = -90.
  const PixelRect wide = BackgroundPlacement(1600, 720, 1280, 720);
  EXPECT_EQ((std::vector<int32_t>{wide.x, wide.y, wide.width, wide.height}),
            (std::vector<int32_t>{0, -90, 1600, 900}));
  // The logo keeps the picture's proportions: a width of 537 at 16 to 9 gives a height of 302.
  const PixelRect logo = LogoPlacement(1280, 720, 1280, 720);
  EXPECT_EQ((std::vector<int32_t>{logo.x, logo.y, logo.width, logo.height}),
            (std::vector<int32_t>{51, 43, 537, 302}));
}

TEST(WindowTextTest, TitleAndVersionLine) {
  // The literal is split after \xAB because the next word starts with B, a hex digit that would be
  // read as part of the escape.
  EXPECT_EQ(WindowTitle(),
            "Tarnwell Recompilation v2.0.11 | \xC2\xAB"
            "Brassmoth\xC2\xBB");
  EXPECT_EQ(VersionLine(), "TWLauncher v2.0.11  \xE2\x80\x94  github.com/Brassmoth/TWRecomp");
}

}  // namespace
}  // namespace launcher
