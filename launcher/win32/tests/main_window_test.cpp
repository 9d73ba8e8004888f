// The start window's procedure and painting, in this process: the update
// banner (which the running launcher only shows after a release check), the
// relayouts, and the drawing primitives.
#include <windows.h>
// GDI+ needs the COM declarations of windows.h first.
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <memory>

#include "launcher_process.h"
#include "main_window.h"
#include "main_window_paint.h"
#include "update_check.h"

namespace {

using launcher::ButtonAction;
using launcher::LauncherButton;
using launcher::MainButtons;

// GDI+ is started afresh for each test and shut down after it. GDI+ objects must be gone before
// the shutdown, which holds for locals of a test body because they are destroyed before TearDown
// runs.
class GdiplusSession : public testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

 private:
  ULONG_PTR token_ = 0;
};

// The numbers are edges, not a width and height: Button(20, 20, 160, 64, ...) is 140 by 44. Fields
// not set here keep the defaults of LauncherButton.
LauncherButton Button(int left, int top, int right, int bottom, const wchar_t* label) {
  LauncherButton button;
  button.left = left;
  button.top = top;
  button.right = right;
  button.bottom = bottom;
  button.label = label;
  return button;
}

// Red, green, blue of one pixel of a bitmap.
struct Rgb {
  int r, g, b;
};

Rgb PixelAt(Gdiplus::Bitmap& bitmap, int x, int y) {
  Gdiplus::Color colour;
  bitmap.GetPixel(x, y, &colour);
  return {colour.GetR(), colour.GetG(), colour.GetB()};
}

// The black is opaque, so a translucent fill drawn over it leaves just value * alpha / 255 in each
// channel, which the expected fills rely on.
void ClearBlack(Gdiplus::Graphics& graphics) { graphics.Clear(Gdiplus::Color(255, 0, 0, 0)); }

using PaintPrimitives = GdiplusSession;

TEST_F(PaintPrimitives, ButtonFillAndBorderFollowItsState) {
  struct Case {
    bool pressed, hovered, focused;
    int fill;  // channel value of the fill over black
    bool bright_border;
  };
  // Idle gives 20 * 220 / 255 = 17, hovered or focused gives 50 * 240 / 255 = 47. The last row
  // sets all three flags: pressed must win, with a fill of 60 and no bright border.
  const Case cases[] = {
      {false, false, false, 0x14 * 0xDC / 255, false},
      {false, true, false, 0x32 * 0xF0 / 255, true},
      {false, false, true, 0x32 * 0xF0 / 255, true},
      {true, true, true, 0x3C, false},
  };
  for (const Case& c : cases) {
    Gdiplus::Bitmap bitmap(200, 80, PixelFormat32bppARGB);
    LauncherButton button = Button(20, 20, 160, 64, L"PLAY");
    button.pressed = c.pressed;
    button.hovered = c.hovered;
    {
      // The inner scope ends the Graphics before any pixel is read, so the drawing is finished by
      // then.
      Gdiplus::Graphics graphics(&bitmap);
      ClearBlack(graphics);
      launcher::DrawButton(graphics, button, c.focused);
    }
    Rgb inside = PixelAt(bitmap, 26, 26);
    EXPECT_NEAR(inside.r, c.fill, 2) << c.pressed << c.hovered << c.focused;
    EXPECT_EQ(inside.r, inside.b) << "grey fill";
    // x = 90 is midway between the edges 20 and 160, and y = 20 is the top edge itself.
    Rgb border = PixelAt(bitmap, 90, 20);
    EXPECT_EQ(border.r > 0xD8, c.bright_border) << "border " << border.r;
    // Counts bright pixels in a 60 by 24 area around the button's centre. The limit of 0xA0 (160)
    // is far above the brightest fill of 60, so the fill cannot count as text.
    int label = 0;
    for (int x = 60; x < 120; ++x) {
      for (int y = 30; y < 54; ++y) label += PixelAt(bitmap, x, y).r > 0xA0;
    }
    EXPECT_GT(label, 20) << "label drawn";
  }
}

TEST_F(PaintPrimitives, BannerIsAGlowingPill) {
  for (bool lit : {false, true}) {
    Gdiplus::Bitmap bitmap(600, 84, PixelFormat32bppARGB);
    LauncherButton banner = Button(30, 20, 570, 64, L"Update available: v9");
    banner.action = ButtonAction::InstallUpdate;
    {
      Gdiplus::Graphics graphics(&bitmap);
      graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
      ClearBlack(graphics);
      launcher::DrawUpdateBanner(graphics, banner, lit);
    }
    // Body: top colour of the gradient just inside the top edge, away from the label.
    Rgb body = PixelAt(bitmap, 120, 23);
    // With a tolerance of 4 the ranges are 30 to 38 when lit and 16 to 24 when not, so the two
    // states cannot pass for each other.
    EXPECT_NEAR(body.r, lit ? 0x22 : 0x14, 4) << lit;
    // Rounded ends: the corner of the bounding box holds only the faint glow.
    Rgb corner = PixelAt(bitmap, 31, 21);
    EXPECT_LT(corner.r, 0x20) << lit;
    EXPECT_GE(corner.r, corner.g) << "red glow";
    // Glow just outside the left end, stronger when lit.
    Rgb glow = PixelAt(bitmap, 28, 42);
    EXPECT_GT(glow.r, glow.g) << lit;
    EXPECT_GT(glow.r, lit ? 0x0C : 0x04) << lit;
  }
}

TEST_F(PaintPrimitives, AddRoundedRectMakesAPillForHalfHeightRadius) {
  Gdiplus::GraphicsPath path;
  launcher::AddRoundedRect(path, 10, 10, 100, 40, 20);
  Gdiplus::RectF bounds;
  path.GetBounds(&bounds);
  EXPECT_NEAR(bounds.X, 10, 0.5);
  EXPECT_NEAR(bounds.Width, 100, 0.5);
  EXPECT_NEAR(bounds.Height, 40, 0.5);
  // The corner arc is centred on (30, 30) with radius 20. (11, 11) is about 27 away and so
  // outside, while (11, 30) is 19 away and just inside.
  EXPECT_FALSE(path.IsVisible(11, 11)) << "corner cut";
  EXPECT_TRUE(path.IsVisible(11, 30)) << "round end reaches the side at mid height";
  EXPECT_TRUE(path.IsVisible(60, 11));
  // A second call starts afresh.
  launcher::AddRoundedRect(path, 200, 200, 10, 10, 2);
  path.GetBounds(&bounds);
  // Had the first figure stayed in the path, the joint bounds would still start at 10.
  EXPECT_NEAR(bounds.X, 200, 0.5);
}

TEST_F(PaintPrimitives, PickFontFamilyTakesTheFirstInstalledOrFallsBack) {
  // The caller owns the returned family, hence the unique_ptr. Even with no name matching, the
  // result must be a usable family, not null.
  std::unique_ptr<Gdiplus::FontFamily> none(
      launcher::PickFontFamily({L"No Such Family", L"Nor This One"}));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetLastStatus(), Gdiplus::Ok);

  std::unique_ptr<Gdiplus::FontFamily> picked(
      launcher::PickFontFamily({L"No Such Family", L"Bahnschrift", L"Segoe UI"}));
  // The first of the real names that this prefix provides.
  Gdiplus::FontFamily bahnschrift(L"Bahnschrift");
  Gdiplus::FontFamily segoe(L"Segoe UI");
  // Which name is right depends on the installed fonts, so the expectation is worked out at run
  // time in the same order as the list passed above.
  Gdiplus::FontFamily& expected = bahnschrift.GetLastStatus() == Gdiplus::Ok ? bahnschrift : segoe;
  ASSERT_EQ(expected.GetLastStatus(), Gdiplus::Ok);
  wchar_t picked_name[LF_FACESIZE] = {};
  wchar_t expected_name[LF_FACESIZE] = {};
  picked->GetFamilyName(picked_name);
  expected.GetFamilyName(expected_name);
  EXPECT_STREQ(picked_name, expected_name);
}

TEST_F(PaintPrimitives, LoadPngResourceDecodesOrGivesNull) {
  std::unique_ptr<Gdiplus::Bitmap> background(launcher::LoadPngResource(200));
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->GetWidth(), 1280u);
  EXPECT_EQ(background->GetHeight(), 720u);
  std::unique_ptr<Gdiplus::Bitmap> logo(launcher::LoadPngResource(201));
  ASSERT_NE(logo, nullptr);
  EXPECT_TRUE(Gdiplus::IsAlphaPixelFormat(logo->GetPixelFormat()));
  // Both failures give null, so a caller cannot tell undecodable data from an absent resource.
  EXPECT_EQ(launcher::LoadPngResource(901), nullptr) << "bytes that are no PNG";
  EXPECT_EQ(launcher::LoadPngResource(999), nullptr) << "missing resource";
}

// Builds a real window on top of the GDI+ session. The order matters: GDI+ starts before the
// window exists and stops only after it is destroyed.
class MainWindowProcedure : public GdiplusSession {
 protected:
  void SetUp() override {
    GdiplusSession::SetUp();
    // The button state is shared by the whole process, so it is cleared before the window is
    // created; creation then lays the buttons out, and tests find three without sending a message.
    launcher::ResetMainButtonsForTesting();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    launcher::RegisterMainWindowClass(instance);
    window_ = launcher::CreateMainWindow(instance);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    // Empties the thread's queue without dispatching, so that no message left by this window
    // reaches the next test. PM_REMOVE is what lets the loop end.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    GdiplusSession::TearDown();
  }

  HWND window_ = nullptr;
};

TEST_F(MainWindowProcedure, BannerAppearsOnlyAfterTheFlagAndSurvivesRelayouts) {
  ASSERT_EQ(MainButtons().buttons.size(), 3u);
  EXPECT_EQ(MainButtons().buttons[0].left, 816);

  SendMessageW(window_, WM_APP, 0, 0);
  EXPECT_EQ(MainButtons().buttons.size(), 3u) << "no banner before the flag";

  launcher::UpdateState& update = launcher::UpdateInfo();
  update.latest_tag = L"v2.1.0";
  // The tag is written before this release store, so a thread that reads the flag with acquire and
  // sees true also sees the tag.
  update.available.store(true, std::memory_order_release);
  SendMessageW(window_, WM_APP, 0, 0);
  ASSERT_EQ(MainButtons().buttons.size(), 4u);
  // This reference is used only until the next message is sent; after the relayouts below the
  // banner is looked up by index again.
  const LauncherButton& banner = MainButtons().buttons[3];
  EXPECT_EQ(banner.action, ButtonAction::InstallUpdate);
  // The banner is 540 wide and centred in a 1280 wide client area: (1280 - 540) / 2 = 370, and 370
  // + 540 = 910.
  EXPECT_EQ(banner.left, 370);
  EXPECT_EQ(banner.right, 910);
  EXPECT_EQ(banner.top, 36);
  EXPECT_EQ(banner.bottom, 80);
  EXPECT_EQ(banner.label, L"Update available: v2.1.0 \u2014 click to install");

  // Left from PLAY reaches the banner; the focus survives a relayout.
  SendMessageW(window_, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(MainButtons().focused, 3);

  launcher_test::Screenshot shot = launcher_test::PrintClient(window_);
  shot.SavePng(launcher_test::TestDirectory() / L"launcher_banner.png");
  EXPECT_GT(shot.CountBright(400, 50, 880, 66, 180), 40) << "banner label drawn";

  // Minimised: 0 by 0, buttons at negative coordinates; restored: laid out again.
  SendMessageW(window_, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
  ASSERT_EQ(MainButtons().buttons.size(), 4u);
  EXPECT_EQ(MainButtons().buttons[0].left, -464);
  EXPECT_EQ(MainButtons().buttons[3].left, 24);
  SendMessageW(window_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1280, 720));
  EXPECT_EQ(MainButtons().buttons[0].left, 816);
  EXPECT_EQ(MainButtons().buttons[3].left, 370);
  EXPECT_EQ(MainButtons().focused, 3);
}

TEST_F(MainWindowProcedure, ClassCarriesTheApplicationIcon) {
  EXPECT_NE(GetClassLongPtrW(window_, GCLP_HICON), 0u);
  EXPECT_NE(GetClassLongPtrW(window_, GCLP_HICONSM), 0u);
  EXPECT_EQ(GetClassLongPtrW(window_, GCLP_HBRBACKGROUND), 0u) << "no background brush";
}

TEST_F(MainWindowProcedure, EveryKeyDownIsAnsweredByTheWindow) {
  // The WPARAM braces give the list one element type; a mix of int and character constants would
  // not deduce.
  for (WPARAM key : {WPARAM{VK_TAB}, WPARAM{'A'}, WPARAM{VK_F1}}) {
    EXPECT_EQ(SendMessageW(window_, WM_KEYDOWN, key, 0), 0);
  }
  // With no background brush the default procedure would return 0, so the 1 shows that the window
  // answers this message itself.
  EXPECT_EQ(SendMessageW(window_, WM_ERASEBKGND, 0, 0), 1) << "never erased";
}

}  // namespace
