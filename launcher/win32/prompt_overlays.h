// Overlay images that change the game's button prompts.
#pragma once

#include <windows.h>
// GDI+ needs the COM declarations of windows.h first.
#include <gdiplus.h>

#include <string>

#include "core/prompt_overlay_plan.h"
#include "core/text.h"

namespace launcher {

// Draws or deletes the prompt overlays for the chosen prompt style.
void GeneratePromptOverlays();

// What the key caps are drawn with.
struct KeyCapContext {
  Gdiplus::Graphics* graphics;
  const Gdiplus::FontFamily* family;
};

// One key cap (rim, bevel, face) with its label fitted to the face.
void DrawKeyCap(const KeyCapContext& context, const RectF& rect, const WideString& label);
// An empty key cap with a mouse and its up and down arrows.
void DrawMouseIcon(const KeyCapContext& context, int32_t scale, const RectF& rect);
// The icon file "<folder>\<name>.png" scaled into the cell over transparent
// black; false (the cell untouched) when it cannot be loaded.
bool DrawIconCell(const std::wstring& icon_folder, Gdiplus::Graphics& graphics, const RectF& rect,
                  const char* icon_name);

// A new path holding one closed rounded rectangle.
void AddRoundedRectF(float radius, Gdiplus::GraphicsPath& path, const RectF& rect);

}  // namespace launcher
