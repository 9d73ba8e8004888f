// Painting of the start window with GDI+ into an off-screen bitmap.
#pragma once

#include <windows.h>
// GDI+ needs the COM declarations of windows.h first.
#include <gdiplus.h>

#include <initializer_list>

#include "core/main_window_model.h"

namespace launcher {

// Decodes BackgroundImage (RCDATA 200) and LogoImage (RCDATA 201); either may stay null.
void LoadMainWindowImages();
// Frees both images; before GDI+ shuts down.
void FreeMainWindowImages();

// Handles WM_PAINT: composes the whole frame off screen, then one copy.
void PaintMainWindow(HWND window);
// Handles WM_PRINTCLIENT: the same frame into `target` (PrintWindow's memory bitmap, say).
void PrintMainWindow(HWND window, HDC target);

void DrawButton(Gdiplus::Graphics& graphics, const LauncherButton& button, bool focused);
void DrawUpdateBanner(Gdiplus::Graphics& graphics, const LauncherButton& button, bool focused);

// Resets the path to one rounded rectangle (a pill when r is half the height).
void AddRoundedRect(Gdiplus::GraphicsPath& path, int x, int y, int width, int height, int radius);

// The first installed family of the list, else the generic sans-serif one; the
// caller deletes it.
Gdiplus::FontFamily* PickFontFamily(std::initializer_list<const wchar_t*> names);

// A GDI+ bitmap decoded from a PNG RCDATA resource of this module, or null.
Gdiplus::Bitmap* LoadPngResource(int resource_id);

}  // namespace launcher
