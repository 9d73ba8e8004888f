// What the button-prompt overlays hold: the two prompt textures' cells, the
// label of a key binding, the key-cap geometry and when the overlays are
// written or deleted. The drawing itself is the Win32 layer's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace launcher {

// One prompt of a game texture: a binding setting (keybind_a) or a token
// ("@move", "@mouse", "@shake_l", "@shake_r"), in texture pixels.
struct PromptCell {
  const char* key;
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

struct PromptAtlas {
  const char* replacement_key;  // the overlay file's name: <key>.overlay.png
  int32_t scale;                // overlay pixels per texture pixel
  std::vector<PromptCell> cells;
};

// The button-prompt texture (256 by 256) and the texture with the shoulder prompts.
const std::vector<PromptAtlas>& PromptAtlasTable();

// The overlay's side: the scale times the smallest power of two that holds every cell.
int32_t OverlayCanvasSide(const PromptAtlas& atlas);

struct RectF {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

// A cell in overlay pixels, whole (icons) or inset by one texture pixel (key caps).
RectF CellRect(const PromptCell& cell, int32_t scale);
RectF KeyCapRect(const PromptCell& cell, int32_t scale);
// The two caps of a "@shake_l" cell, left and right, a gap of one scale apart.
std::pair<RectF, RectF> ShakeCapRects(const RectF& cell, int32_t scale);

// The PlayStation icon of a cell ("Cross", "L2", ...), or null; with the
// later edition's layout the two trigger icons swap.
const char* PromptIconName(std::string_view cell_key, bool trigger_swap);

// The cap's label of a binding value: its first combination, key names
// shortened (SPACE, CTRL, arrows), others upper-cased and cut to six bytes at
// a character boundary; "?" when nothing is left.
WideString KeyCapLabel(std::string_view binding);

// WASD-style label of the four left-stick bindings (up, left, down, right)
// when each is one character, else "MOVE".
WideString MoveLabel(std::string_view up, std::string_view left, std::string_view down,
                     std::string_view right);

// The label's starting pixel size on a cap whose smaller side is `side`.
float KeyCapLabelSize(std::size_t units, float side);
// Shrinks the size by 0.9 until `measure` (label width at a size) fits 92 per
// cent of the face width, measuring at most 12 times.
float FitKeyCapLabel(float size, float face_width, const std::function<float(float)>& measure);

// Whether the overlays are drawn or deleted for this prompt style.
enum class OverlayAction { Generate, Delete };
OverlayAction ChooseOverlayAction(std::string_view style, std::string_view mnk_mode,
                                  bool icon_folder_exists);

}  // namespace launcher
