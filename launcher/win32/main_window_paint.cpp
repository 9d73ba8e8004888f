/*
 * Draws the start window with GDI+ into a memory bitmap and copies the finished frame to the
 * target in one step, so no half-drawn state is seen. WM_PAINT and WM_PRINTCLIENT share
 * PaintFrame, which layers background, shade, logo, texts and then the buttons of MainButtons. The
 * two images are file-wide pointers filled by LoadMainWindowImages; while one is null, its layer
 * is a flat colour or left out. GDI+ must be running from loading until FreeMainWindowImages.
 */
#include "main_window_paint.h"

#include <objidl.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/text.h"
#include "main_window.h"
#include "resource_ids.h"

namespace launcher {

namespace {

using Gdiplus::Color;

Gdiplus::Bitmap* background_image = nullptr;
Gdiplus::Bitmap* logo_image = nullptr;

constexpr Gdiplus::ARGB kFlatBackground = 0xFF0C0E12;
// Shade colours are ARGB: the gradient runs from fully transparent to black at alpha 0xA0, that is
// 160 of 255.
constexpr Gdiplus::ARGB kShadeTop = 0x00000000;
constexpr Gdiplus::ARGB kShadeBottom = 0xA0000000;
constexpr Gdiplus::ARGB kHintColour = 0xC8DCDCDC;
constexpr Gdiplus::ARGB kVersionColour = 0x96C8C8C8;
constexpr Gdiplus::ARGB kLabelColour = 0xFFE6E6E6;
constexpr int kShadeHeight = 80;

// Alpha of the banner's glow rings, k = 5 down to 1.
constexpr BYTE kGlowAlphaLit[5] = {0x05, 0x07, 0x09, 0x0E, 0x1C};
// Indexed by 5 - k, so the first entry belongs to the outermost ring and the last to the one
// touching the banner.
constexpr BYTE kGlowAlphaUnlit[5] = {0x03, 0x04, 0x05, 0x08, 0x10};

std::unique_ptr<Gdiplus::FontFamily> LabelFamily() {
  return std::unique_ptr<Gdiplus::FontFamily>(
      PickFontFamily({L"Bahnschrift", L"Segoe UI", L"Tahoma"}));
}

std::unique_ptr<Gdiplus::FontFamily> TextFamily() {
  return std::unique_ptr<Gdiplus::FontFamily>(PickFontFamily({L"Segoe UI", L"Tahoma", L"Arial"}));
}

// A label wider than its button in the installed font (a fallback family,
// a longer translation) is drawn smaller rather than broken inside a word.
void DrawCentredLabel(Gdiplus::Graphics& graphics, const LauncherButton& button, float size) {
  constexpr float kLabelPadding = 8.0f;
  constexpr int kMaxShrinkSteps = 6;
  auto family = LabelFamily();
  Gdiplus::RectF layout(static_cast<float>(button.left), static_cast<float>(button.top),
                        static_cast<float>(button.right - button.left),
                        static_cast<float>(button.bottom - button.top));
  // Each step takes a tenth off the size until the text leaves 8 pixels free, so a 200 pixel
  // button accepts up to 192. After six steps the loop gives up: 18 pixels ends at about 9.6, and
  // a label still too wide is drawn at that size.
  for (int step = 0; step < kMaxShrinkSteps; ++step) {
    Gdiplus::Font font(family.get(), size, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::RectF measured;
    graphics.MeasureString(button.label.c_str(), -1, &font, Gdiplus::PointF(0, 0), &measured);
    if (measured.Width <= layout.Width - kLabelPadding) break;
    size *= 0.9f;
  }
  // Built again because the fonts in the loop are local to it and size may have changed after the
  // last measurement.
  Gdiplus::Font font(family.get(), size, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
  Gdiplus::StringFormat format;
  format.SetAlignment(Gdiplus::StringAlignmentCenter);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  Gdiplus::SolidBrush brush{Color(kLabelColour)};
  graphics.DrawString(button.label.c_str(), -1, &font, layout, &format, &brush);
}

void DrawBackground(Gdiplus::Graphics& graphics, int width, int height) {
  if (background_image == nullptr) {
    Gdiplus::SolidBrush fill{Color(kFlatBackground)};
    graphics.FillRectangle(&fill, 0, 0, width, height);
    return;
  }
  // The placement is computed from both the client and the image size, so it follows every resize.
  PixelRect place = BackgroundPlacement(width, height, background_image->GetWidth(),
                                        background_image->GetHeight());
  graphics.DrawImage(background_image, place.x, place.y, place.width, place.height);
}

void DrawBottomShade(Gdiplus::Graphics& graphics, int width, int height) {
  // The gradient line spans exactly the filled strip, so the colours do not repeat inside it. For
  // a height of 720 it runs from y = 640 to 720.
  Gdiplus::LinearGradientBrush shade(Gdiplus::Point(0, height - kShadeHeight),
                                     Gdiplus::Point(0, height), Color(kShadeTop),
                                     Color(kShadeBottom));
  graphics.FillRectangle(&shade, 0, height - kShadeHeight, width, kShadeHeight);
}

void DrawLogo(Gdiplus::Graphics& graphics, int width, int height) {
  if (logo_image == nullptr) return;
  PixelRect place = LogoPlacement(width, height, logo_image->GetWidth(), logo_image->GetHeight());
  graphics.DrawImage(logo_image, place.x, place.y, place.width, place.height);
}

void DrawTexts(Gdiplus::Graphics& graphics, int width, int height) {
  auto family = TextFamily();

  Gdiplus::Font hint_font(family.get(), 14.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush hint_brush{Color(kHintColour)};
  // The hint starts 20 pixels from the left and 32 above the bottom edge, at y = 688 for a height
  // of 720, which puts it on the shade.
  graphics.DrawString(Translate(kControlHint), -1, &hint_font,
                      Gdiplus::PointF(20.0f, static_cast<float>(height - 32)), &hint_brush);

  Gdiplus::Font version_font(family.get(), 12.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush version_brush{Color(kVersionColour)};
  // Far alignment pins the end of the text to the right edge of the rectangle, at x = 1260 for a
  // width of 1280, whatever the length of the version line.
  Gdiplus::StringFormat right_aligned(0, LANG_NEUTRAL);
  right_aligned.SetAlignment(Gdiplus::StringAlignmentFar);
  std::wstring version = Utf8ToWide(VersionLine());
  graphics.DrawString(version.c_str(), -1, &version_font,
                      Gdiplus::RectF(0.0f, 12.0f, static_cast<float>(width - 20), 20.0f),
                      &right_aligned, &version_brush);
}

// Composes the whole frame of the client area off screen, then one copy into `target`.
void PaintFrame(HWND window, HDC target) {
  RECT client{};
  GetClientRect(window, &client);
  int width = client.right - client.left;
  int height = client.bottom - client.top;

  HDC memory_dc = CreateCompatibleDC(target);
  // Made compatible with the target, not with memory_dc: a new memory DC holds a monochrome
  // bitmap, and a frame made from it would lose its colours.
  HBITMAP frame = CreateCompatibleBitmap(target, width, height);
  HGDIOBJ previous = SelectObject(memory_dc, frame);
  {
    // The inner block destroys the Graphics before BitBlt, so its drawing is finished and the DC
    // released when GDI reads the bitmap.
    Gdiplus::Graphics graphics(memory_dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);

    DrawBackground(graphics, width, height);
    DrawBottomShade(graphics, width, height);
    DrawLogo(graphics, width, height);
    DrawTexts(graphics, width, height);

    const MainWindowModel& model = MainButtons();
    for (size_t i = 0; i < model.buttons.size(); ++i) {
      const LauncherButton& button = model.buttons[i];
      // The focus is an index into the button list, so it depends on the order the layout gave the
      // buttons.
      bool focused = static_cast<int32_t>(i) == model.focused;
      if (button.action == ButtonAction::InstallUpdate) {
        DrawUpdateBanner(graphics, button, focused);
      } else {
        DrawButton(graphics, button, focused);
      }
    }
  }
  BitBlt(target, 0, 0, width, height, memory_dc, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a DC, so the previous one goes back
  // first.
  SelectObject(memory_dc, previous);
  DeleteObject(frame);
  DeleteDC(memory_dc);
}

}  // namespace

void LoadMainWindowImages() {
  // Needs GDI+ started. The previous pointers are overwritten, so images loaded earlier must be
  // freed before another call.
  background_image = LoadPngResource(IDR_BACKGROUND_PNG);
  logo_image = LoadPngResource(IDR_LOGO_PNG);
}

void FreeMainWindowImages() {
  delete logo_image;
  // Nulling the pointers makes a second call harmless and lets a later paint fall back to the flat
  // background without a logo.
  logo_image = nullptr;
  delete background_image;
  background_image = nullptr;
}

void PaintMainWindow(HWND window) {
  PAINTSTRUCT paint{};
  // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
  HDC window_dc = BeginPaint(window, &paint);
  PaintFrame(window, window_dc);
  EndPaint(window, &paint);
}

void PrintMainWindow(HWND window, HDC target) { PaintFrame(window, target); }

void DrawButton(Gdiplus::Graphics& graphics, const LauncherButton& button, bool focused) {
  Gdiplus::ARGB fill = 0xDC141414;
  Gdiplus::ARGB border = 0xFFC8C8C8;
  // Pressed is tested first, so it wins over hover and focus; it changes the fill but keeps the
  // normal border. Hover and keyboard focus look the same.
  if (button.pressed) {
    fill = 0xFF3C3C3C;
  } else if (button.hovered || focused) {
    fill = 0xF0323232;
    border = 0xFFF0F0F0;
  }
  int width = button.right - button.left;
  int height = button.bottom - button.top;
  Gdiplus::SolidBrush brush{Color(fill)};
  graphics.FillRectangle(&brush, button.left, button.top, width, height);
  Gdiplus::Pen pen(Color(border), 1.5f);
  graphics.DrawRectangle(&pen, button.left, button.top, width, height);
  DrawCentredLabel(graphics, button, 18.0f);
}

void DrawUpdateBanner(Gdiplus::Graphics& graphics, const LauncherButton& button, bool focused) {
  int x = button.left;
  int y = button.top;
  int width = button.right - button.left;
  int height = button.bottom - button.top;
  // Half the height makes the ends semicircles. With a height of 40 the radius is 20, and the
  // outermost glow shape is 50 high with radius 25.
  int radius = height / 2;
  bool lit = button.hovered || button.pressed || focused;

  Gdiplus::GraphicsPath path;
  const BYTE* glow_alpha = lit ? kGlowAlphaLit : kGlowAlphaUnlit;
  // Each pass fills a whole shape, not just a ring, and the shapes shrink by a pixel per side. The
  // low alphas therefore add up towards the banner, and the glow fades outwards.
  for (int k = 5; k >= 1; --k) {
    AddRoundedRect(path, x - k, y - k, width + 2 * k, height + 2 * k, radius + k);
    Gdiplus::SolidBrush glow(Color(glow_alpha[5 - k], 0x78, 0x16, 0x16));
    graphics.FillPath(&glow, &path);
  }

  // The path still holds the last glow shape; AddRoundedRect resets it before adding the body.
  AddRoundedRect(path, x, y, width, height, radius);
  Gdiplus::LinearGradientBrush body(
      Gdiplus::Rect(x, y, width, height), Color(lit ? 0xF5242428 : 0xE616161A),
      Color(lit ? 0xF516161A : 0xE60E0E12), Gdiplus::LinearGradientModeVertical);
  graphics.FillPath(&body, &path);
  Gdiplus::Pen outline(Color(lit ? 0xDCC8C8C8 : 0xB48C3838), 1.0f);
  graphics.DrawPath(&outline, &path);
  DrawCentredLabel(graphics, button, 15.0f);
}

void AddRoundedRect(Gdiplus::GraphicsPath& path, int x, int y, int width, int height, int radius) {
  path.Reset();
  // The diameter must be above zero and fit both sides, or the arcs are invalid or overlap. For a
  // height of 41 and radius 20 it is 40, which leaves one straight pixel at each end.
  int diameter = 2 * radius;
  // The corners run clockwise from the top left. GDI+ joins the end of one arc to the start of the
  // next with a straight line, so the sides need no calls of their own.
  path.AddArc(x, y, diameter, diameter, 180.0f, 90.0f);
  path.AddArc(x + width - diameter, y, diameter, diameter, 270.0f, 90.0f);
  path.AddArc(x + width - diameter, y + height - diameter, diameter, diameter, 0.0f, 90.0f);
  path.AddArc(x, y + height - diameter, diameter, diameter, 90.0f, 90.0f);
  path.CloseFigure();
}

Gdiplus::FontFamily* PickFontFamily(std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names) {
    auto* family = new Gdiplus::FontFamily(name);
    if (family->GetLastStatus() == Gdiplus::Ok) return family;
    delete family;
  }
  wchar_t generic[LF_FACESIZE] = {};
  // The generic family is an object shared inside GDI+ that must not be deleted. Its name is used
  // to create a separate one, so the caller can delete every result alike.
  Gdiplus::FontFamily::GenericSansSerif()->GetFamilyName(generic, LANG_NEUTRAL);
  return new Gdiplus::FontFamily(generic[0] != L'\0' ? generic : L"Microsoft Sans Serif");
}

Gdiplus::Bitmap* LoadPngResource(int resource_id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resource_id), RT_RCDATA);
  if (resource == nullptr) return nullptr;
  DWORD size = SizeofResource(module, resource);
  // Resource memory belongs to the module and is not freed here. The stream needs a movable global
  // block, so the bytes are copied into one.
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0) return nullptr;

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return nullptr;
  void* target = GlobalLock(block);
  if (target == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(block);

  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release. Only when this call
  // fails does the block still have to be freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return nullptr;
  }
  auto* bitmap = new Gdiplus::Bitmap(stream);
  // Drops only this function's reference; the bitmap holds its own for as long as it reads from
  // the stream.
  stream->Release();
  // The constructor reports a failed decode through the status, so a non-null pointer alone does
  // not mean a usable image.
  if (bitmap->GetLastStatus() != Gdiplus::Ok) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

}  // namespace launcher
