/*
 * Writes one transparent PNG per prompt atlas into the textures folder, or deletes those files
 * when the chosen style needs none. GeneratePromptOverlays loads the settings, picks the action
 * and gives each atlas a canvas; DrawAtlas fills its cells with drawn key caps or with icons from
 * the style's folder. Cells without a label or icon stay transparent. GDI+ must be running, and
 * the settings have to be loaded before drawing because the labels are read from them cell by
 * cell.
 */
#include "prompt_overlays.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/launcher_ini.h"
#include "core/settings_schema.h"
#include "core/settings_toml.h"
#include "launcher_directory.h"
#include "main_window_paint.h"

namespace launcher {

namespace {

using Gdiplus::Color;

constexpr Gdiplus::ARGB kRim = 0xFF0C0C0C;
constexpr Gdiplus::ARGB kBevelTop = 0xFFBEBEBE;
constexpr Gdiplus::ARGB kBevelBottom = 0xFF585858;
constexpr Gdiplus::ARGB kFaceTop = 0xFF5C5C5C;
constexpr Gdiplus::ARGB kFaceBottom = 0xFF222222;
constexpr Gdiplus::ARGB kLabel = 0xFFF5F5F5;
constexpr Gdiplus::ARGB kMouseBody = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kMouseLine = 0xFF232323;
constexpr Gdiplus::ARGB kMouseWheel = 0xFFF2D31B;
constexpr Gdiplus::ARGB kMouseArrow = 0xFFE1E1E1;
// Alpha 1: the game's texture texel becomes transparent black under the icon.
constexpr Gdiplus::ARGB kClearedCell = 0x01000000;

Gdiplus::RectF ToGdi(const RectF& r) { return Gdiplus::RectF(r.x, r.y, r.w, r.h); }

void FillRoundedGradient(Gdiplus::Graphics& graphics, const RectF& rect, float radius,
                         Gdiplus::ARGB top, Gdiplus::ARGB bottom) {
  Gdiplus::GraphicsPath path;
  AddRoundedRectF(radius, path, rect);
  // The gradient runs from the top to the bottom edge of this rectangle, so each nested layer
  // shows its full colour range.
  Gdiplus::LinearGradientBrush brush(Gdiplus::PointF(rect.x, rect.y),
                                     Gdiplus::PointF(rect.x, rect.y + rect.h), Color(top),
                                     Color(bottom));
  graphics.FillPath(&brush, &path);
}

bool PngEncoder(CLSID& clsid) {
  UINT count = 0;
  UINT bytes = 0;
  // The byte count exceeds count times the structure size, because the strings the entries point
  // to lie in the same buffer. The buffer must therefore outlive the search; the CLSID is copied
  // out before it goes.
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<BYTE> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

// Saving and deleting both take the name from here, so a deletion finds the files an earlier run
// wrote.
std::wstring OverlayPath(const std::wstring& folder, const PromptAtlas& atlas) {
  return folder + L"\\" + Utf8ToWide(atlas.replacement_key) + L".overlay.png";
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing path and a plain file both give false.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Draws one atlas in the keyboard style or from the style's icon folder.
void DrawAtlas(Gdiplus::Graphics& graphics, const PromptAtlas& atlas, const std::string& style,
               const std::wstring& icon_folder, const Gdiplus::FontFamily& family) {
  const int32_t s = atlas.scale;
  const bool trigger_swap = SettingValue("tw_pad_layout") == "qc";
  const KeyCapContext context{&graphics, &family};
  // Joined from the four stick bindings once per atlas, in the order up, left, down, right.
  const WideString move =
      MoveLabel(SettingValue("keybind_lstick_up"), SettingValue("keybind_lstick_left"),
                SettingValue("keybind_lstick_down"), SettingValue("keybind_lstick_right"));
  for (const PromptCell& cell : atlas.cells) {
    const std::string key = cell.key;
    if (style != "keyboard") {
      // A null name means the style has no icon for this key, and the cell is skipped. The swap
      // flag can change which icon a key gets.
      if (const char* icon = PromptIconName(key, trigger_swap)) {
        DrawIconCell(icon_folder, graphics, CellRect(cell, s), icon);
      }
      continue;
    }
    const RectF r = KeyCapRect(cell, s);
    // Keys with an @ are not settings. They are matched before the last branch, which looks the
    // key up as a setting name.
    if (key == "@shake_l") {
      const auto [left, right] = ShakeCapRects(r, s);
      DrawKeyCap(context, left, KeyCapLabel(SettingValue("keybind_lstick_left")));
      DrawKeyCap(context, right, KeyCapLabel(SettingValue("keybind_lstick_right")));
    } else if (key == "@mouse" || key == "@shake_r") {
      DrawMouseIcon(context, s, r);
    } else if (key == "@move") {
      // One cap carries the label of all four directions.
      DrawKeyCap(context, r, move);
    } else if (const std::string value = SettingValue(key); !value.empty()) {
      DrawKeyCap(context, r, KeyCapLabel(value));
    }
  }
}

}  // namespace

void AddRoundedRectF(float radius, Gdiplus::GraphicsPath& path, const RectF& r) {
  const float d = 2 * radius;
  // Discards whatever the path held, so one path can be reused. Twice the radius must fit both
  // sides of the rectangle.
  path.Reset();
  path.AddArc(r.x, r.y, d, d, 180, 90);
  path.AddArc(r.x + r.w - d, r.y, d, d, 270, 90);
  path.AddArc(r.x + r.w - d, r.y + r.h - d, d, d, 0, 90);
  path.AddArc(r.x, r.y + r.h - d, d, d, 90, 90);
  path.CloseFigure();
}

void DrawKeyCap(const KeyCapContext& context, const RectF& rect, const WideString& label) {
  Gdiplus::Graphics& graphics = *context.graphics;
  // All proportions follow the shorter side, so a wide cap keeps the rim and corners of a square
  // one. For a side of 40 the radius is 6.4.
  const float m = std::min(rect.w, rect.h);
  const float radius = 0.16f * m;
  {
    Gdiplus::GraphicsPath rim;
    AddRoundedRectF(radius, rim, rect);
    Gdiplus::SolidBrush brush{Color(kRim)};
    graphics.FillPath(&brush, &rim);
  }
  // The layers are painted from the outside in, each covering the middle of the one before. For a
  // side of 40 the insets are 1.8 and 4, leaving a 1.8 rim, a 2.2 bevel and a face 32 wide. The
  // minimums of 1 and 2 pixels keep both edges visible on small caps: a side of 20 would give 0.9
  // and is raised to 1.
  const float i1 = std::max(0.045f * m, 1.0f);
  FillRoundedGradient(graphics, {rect.x + i1, rect.y + i1, rect.w - 2 * i1, rect.h - 2 * i1},
                      radius, kBevelTop, kBevelBottom);
  const float i2 = std::max(0.1f * m, 2.0f);
  const RectF face{rect.x + i2, rect.y + i2, rect.w - 2 * i2, rect.h - 2 * i2};
  FillRoundedGradient(graphics, face, radius, kFaceTop, kFaceBottom);
  // DrawMouseIcon relies on this early return to get a blank cap as its background.
  if (label.empty()) return;

  // Lets FitKeyCapLabel try sizes without knowing GDI+. Family, style and unit must match the font
  // drawn below, or the fitted size would be wrong.
  const auto measure = [&](float size) {
    Gdiplus::Font font(context.family, size, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::RectF bounds;
    graphics.MeasureString(label.c_str(), static_cast<INT>(label.size()), &font,
                           Gdiplus::PointF(0, 0), &bounds);
    return bounds.Width;
  };
  const float size = FitKeyCapLabel(KeyCapLabelSize(label.size(), m), face.w, measure);
  Gdiplus::Font font(context.family, size, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
  Gdiplus::StringFormat format;
  format.SetAlignment(Gdiplus::StringAlignmentCenter);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  // Without this a label slightly wider than the face would break into two lines.
  format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  Gdiplus::SolidBrush brush{Color(kLabel)};
  const Gdiplus::RectF layout = ToGdi(face);
  graphics.DrawString(label.c_str(), static_cast<INT>(label.size()), &font, layout, &format,
                      &brush);
}

void DrawMouseIcon(const KeyCapContext& context, int32_t scale, const RectF& rect) {
  DrawKeyCap(context, rect, WideString());
  Gdiplus::Graphics& graphics = *context.graphics;
  const float x = rect.x;
  const float y = rect.y;
  // Sizes derive from the cap, and the mouse with its arrows is centred as one group. In a 100 by
  // 100 cap usable is 91, g is 67.3, f is min(55, 41.75) = 41.75 and a is 17.5. The group is f +
  // 1.15a = 61.9 wide, so left is x + 19 and top is y + 11.8.
  const float usable = 0.91f * rect.h;
  const float g = 0.74f * usable;
  const float f = std::min(0.55f * rect.w, 0.62f * g);
  const float a = 0.42f * f;
  const float left = x + (rect.w - (f + 1.15f * a)) / 2;
  const float top = y + (usable - g) / 2;
  const float e = 0.9f * f;
  Gdiplus::Pen pen(Color(kMouseLine), std::max(0.5f * static_cast<float>(scale), 1.0f));

  Gdiplus::GraphicsPath body;
  // Two half ellipses, each 0.45f high, form the top and bottom; closing the figure adds the
  // straight sides.
  body.AddArc(left, top, f, e, 180, 180);
  body.AddArc(left, top + g - e, f, e, 0, 180);
  body.CloseFigure();
  Gdiplus::SolidBrush body_brush{Color(kMouseBody)};
  graphics.FillPath(&body_brush, &body);
  graphics.DrawPath(&pen, &body);
  // The horizontal line closes off the button area at 0.4 of the height, and the vertical one
  // splits it into left and right.
  graphics.DrawLine(&pen, left, top + 0.4f * g, left + f, top + 0.4f * g);
  graphics.DrawLine(&pen, left + f / 2, top, left + f / 2, top + 0.4f * g);

  // The wheel spans 0.06g to 0.36g, which keeps it above the horizontal line. It is painted after
  // the lines so that it covers the middle of the vertical one.
  const float ww = 0.3f * f;
  const float wx = left + f / 2 - ww / 2;
  const float wy = top + 0.06f * g;
  Gdiplus::GraphicsPath wheel;
  wheel.AddArc(wx, wy, ww, ww, 180, 180);
  wheel.AddArc(wx, wy + 0.3f * g - ww, ww, ww, 0, 180);
  wheel.CloseFigure();
  Gdiplus::SolidBrush wheel_brush{Color(kMouseWheel)};
  graphics.FillPath(&wheel_brush, &wheel);
  graphics.DrawPath(&pen, &wheel);

  Gdiplus::SolidBrush arrow_brush{Color(kMouseArrow)};
  // The gap of 0.15a and the width a add up to the 1.15a reserved when centring. The tips lie
  // 0.26g beyond their bases, at 0.14g and 0.86g, so both arrows stay within the mouse's height.
  const float ax = left + f + 0.15f * a;
  const float y1 = top + 0.4f * g;
  const float y2 = top + 0.6f * g;
  const Gdiplus::PointF up[] = {{ax, y1}, {ax + a, y1}, {ax + a / 2, y1 - 0.26f * g}};
  const Gdiplus::PointF down[] = {{ax, y2}, {ax + a, y2}, {ax + a / 2, y2 + 0.26f * g}};
  graphics.FillPolygon(&arrow_brush, up, 3);
  graphics.FillPolygon(&arrow_brush, down, 3);
}

bool DrawIconCell(const std::wstring& icon_folder, Gdiplus::Graphics& graphics, const RectF& rect,
                  const char* icon_name) {
  const std::wstring path = icon_folder + L"\\" + Utf8ToWide(icon_name) + L".png";
  std::unique_ptr<Gdiplus::Bitmap> icon(Gdiplus::Bitmap::FromFile(path.c_str()));
  // Checked before anything is painted, so a missing or unreadable icon leaves the cell as it was.
  if (!icon || icon->GetLastStatus() != Gdiplus::Ok || icon->GetWidth() == 0) return false;
  // Source copy writes the clearing colour with its exact alpha instead of blending it. The mode
  // must return to source over before the icon is drawn, or its transparent pixels would replace
  // the cleared cell.
  graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  Gdiplus::SolidBrush clear{Color(kClearedCell)};
  graphics.FillRectangle(&clear, ToGdi(rect));
  graphics.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
  const auto iw = static_cast<float>(icon->GetWidth());
  const auto ih = static_cast<float>(icon->GetHeight());
  // The smaller ratio fits the whole icon without distortion. A 64 by 32 icon in a 32 by 32 cell
  // gets min(1, 0.5) = 0.5, so it is drawn 32 by 16 and starts 8 pixels down.
  const float k = std::min(rect.h / ih, rect.w / iw);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  graphics.DrawImage(icon.get(), rect.x + (rect.w - iw * k) / 2, rect.y + (rect.h - ih * k) / 2,
                     iw * k, ih * k);
  return true;
}

void GeneratePromptOverlays() {
  // The order matters: the ini is read before the style is resolved, and the schema is in place
  // before the TOML values are loaded. An existing schema is kept.
  ReadLauncherIni(LauncherIniPath());
  const std::string style = ResolvePromptStyle();
  if (SettingsSchema().empty()) BuildSettingsSchema();
  LoadSettingsToml(LauncherFile(L"tarnwell.toml"));

  const std::wstring folder = LauncherFile(L"textures").native();
  const std::wstring icon_folder = LauncherFile(L"prompts").native() + L"\\" + Utf8ToWide(style);
  if (ChooseOverlayAction(style, SettingValue("mnk_mode"), IsDirectory(icon_folder)) ==
      OverlayAction::Delete) {
    for (const PromptAtlas& atlas : PromptAtlasTable()) {
      // A file that does not exist just makes the call fail, so deleting works whether or not
      // overlays were written before.
      DeleteFileW(OverlayPath(folder, atlas).c_str());
    }
    return;
  }
  // Fails harmlessly when the folder is already there.
  CreateDirectoryW(folder.c_str(), nullptr);
  CLSID png{};
  // Without an encoder nothing can be saved, and overlays from an earlier run stay in place.
  if (!PngEncoder(png)) return;

  // The labels are drawn in Arial, or in the family the window falls back to.
  std::unique_ptr<Gdiplus::FontFamily> family(PickFontFamily({L"Arial"}));
  for (const PromptAtlas& atlas : PromptAtlasTable()) {
    const int32_t side = OverlayCanvasSide(atlas);
    Gdiplus::Bitmap canvas(side, side, PixelFormat32bppARGB);
    {
      // The inner block ends the Graphics before Save, so all drawing has reached the canvas.
      Gdiplus::Graphics graphics(&canvas);
      graphics.Clear(Color(0x00000000));
      graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
      // Plain antialiasing suits a transparent canvas; ClearType blends its colour fringes against
      // a known background and would spoil the alpha edges.
      graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
      // Puts whole coordinates on pixel edges instead of centres, so a cell with whole coordinates
      // covers exactly its own pixels and does not bleed into its neighbour.
      graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
      DrawAtlas(graphics, atlas, style, icon_folder, *family);
    }
    canvas.Save(OverlayPath(folder, atlas).c_str(), &png, nullptr);
  }
}

}  // namespace launcher
