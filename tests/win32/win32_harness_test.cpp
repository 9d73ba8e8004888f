// Checks that the Windows tree's test harness can do what the launcher's tests
// need: create a real window and draw GDI+ text with the families it names.
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

namespace {

// Keeps GDI+ running for the life of the object. GDI+ objects must be gone before shutdown, so a
// session is declared ahead of them and destroyed last.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    status_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  ~GdiplusSession() {
    // Only a successful startup yields a token that may be shut down.
    if (status_ == Gdiplus::Ok) Gdiplus::GdiplusShutdown(token_);
  }
  Gdiplus::Status status() const { return status_; }

 private:
  ULONG_PTR token_ = 0;
  Gdiplus::Status status_ = Gdiplus::GenericError;
};

TEST(Win32Harness, WindowIsCreatedAndDestroyed) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TwHarnessWindow";
  // RegisterClassW returns 0 on failure, otherwise the class atom.
  ASSERT_NE(RegisterClassW(&window_class), 0);

  HWND window = CreateWindowExW(0, L"TwHarnessWindow", L"harness", WS_OVERLAPPEDWINDOW, 0, 0,
                                320, 200, nullptr, nullptr, window_class.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);
  // PeekMessageW returns at once when the queue is empty, where GetMessageW would wait forever.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  UnregisterClassW(L"TwHarnessWindow", window_class.hInstance);
}

class GdiplusFonts : public testing::TestWithParam<const wchar_t*> {};

TEST_P(GdiplusFonts, TextLightsPixels) {
  GdiplusSession session;
  ASSERT_EQ(session.status(), Gdiplus::Ok);

  // The constructor reports nothing; a family that is not installed shows only in the status asked
  // for next.
  Gdiplus::FontFamily family(GetParam());
  ASSERT_EQ(family.GetLastStatus(), Gdiplus::Ok) << "font family not found";

  Gdiplus::Bitmap bitmap(200, 60, PixelFormat32bppARGB);
  {
    // The inner block destroys the Graphics before the pixels are read back from the bitmap.
    Gdiplus::Graphics graphics(&bitmap);
    graphics.Clear(Gdiplus::Color(255, 0, 0, 0));
    Gdiplus::Font font(&family, 24.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
    ASSERT_EQ(graphics.DrawString(L"PLAY", -1, &font, Gdiplus::PointF(4, 4), &white),
              Gdiplus::Ok);
  }

  int lit = 0;
  for (UINT y = 0; y < bitmap.GetHeight(); ++y) {
    for (UINT x = 0; x < bitmap.GetWidth(); ++x) {
      Gdiplus::Color pixel;
      bitmap.GetPixel(x, y, &pixel);
      // Background is black and text white, so red alone tells them apart; smoothed edge pixels
      // count when more than half lit.
      if (pixel.GetR() > 128) ++lit;
    }
  }
  EXPECT_GT(lit, 20);
}

INSTANTIATE_TEST_SUITE_P(Families, GdiplusFonts,
                         testing::Values(L"Segoe UI", L"Arial", L"Tahoma"));

}  // namespace
