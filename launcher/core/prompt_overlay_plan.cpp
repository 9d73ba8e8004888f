// The prompt textures' cells and the rules of the overlays' contents.
#include "core/prompt_overlay_plan.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace launcher {
namespace {

// Works out what the button-prompt overlays show. PromptAtlasTable gives the cells in texture
// pixels, and the rectangle functions turn them into overlay pixels by a scale. A cell's key leads
// to an icon name through PromptIconName, while key caps get a label built from the binding text
// by KeyCapLabel or MoveLabel. KeyCapLabelSize proposes a text size from the label's length, and
// FitKeyCapLabel shrinks it until it fits. Cell keys must be spelled alike in the atlas and icon
// tables.
struct IconName {
  const char* key;
  const char* icon;
};

constexpr IconName kPromptIconMap[] = {
    {"keybind_a", "Cross"},
    {"keybind_b", "Circle"},
    {"keybind_x", "Square"},
    {"keybind_y", "Triangle"},
    {"keybind_left_shoulder", "L1"},
    {"keybind_right_shoulder", "R1"},
    {"keybind_left_trigger", "L2"},
    {"keybind_right_trigger", "R2"},
    {"keybind_lstick_press", "Left Stick Click"},
    {"keybind_rstick_press", "Right Stick Click"},
    {"@move", "Left Stick All"},
    {"@mouse", "Right Stick"},
    {"@shake_l", "Left Stick Left-Right"},
    {"@shake_r", "Right Stick Left-Right"},
};

struct KeyName {
  const char* names;  // lower-case spellings, separated by '|'
  const char16_t* label;
};

// A name missing here is shown upper-cased and cut, so a long one needs a row to appear in full or
// under a chosen short form.
constexpr KeyName kKeyNames[] = {
    {"space", u"SPACE"},
    {"return|enter", u"ENTER"},
    {"control|ctrl|lcontrol", u"CTRL"},
    {"shift|lshift", u"SHIFT"},
    {"alt|menu", u"ALT"},
    {"escape", u"ESC"},
    {"tab", u"TAB"},
    {"backspace", u"BKSP"},
    {"capslock", u"CAPS"},
    {"wheelup", u"WHL\u2191"},
    {"wheeldown", u"WHL\u2193"},
    {"left", u"\u2190"},
    {"right", u"\u2192"},
    {"up", u"\u2191"},
    {"down", u"\u2193"},
};

constexpr std::size_t kLabelBytes = 6;

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Compares whole spellings between the bars: "ctrl" is found in "control|ctrl|lcontrol", "con" is
// not. At the last spelling bar is npos and substr takes the rest.
bool IsNamed(const char* names, const std::string& lower) {
  std::string_view rest(names);
  while (!rest.empty()) {
    const std::size_t bar = rest.find('|');
    if (rest.substr(0, bar) == lower) return true;
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return false;
}

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out; while it is a continuation byte, the cut lies inside a
  // character. Five ASCII letters and a two-byte letter, seven bytes in all, are cut at 5, not 6.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

WideString ToWide(const char16_t* text) {
  WideString out;
  for (; *text != 0; ++text) out.push_back(static_cast<WideChar>(*text));
  return out;
}

}  // namespace

const std::vector<PromptAtlas>& PromptAtlasTable() {
  // Built once, on the first call. A key may stand in several cells, as both shake tokens do.
  static const std::vector<PromptAtlas> table = {
      {"2D1098B531AA9CA8",
       4,
       {{"keybind_a", 0, 0, 32, 32},
        {"keybind_b", 32, 0, 32, 32},
        {"keybind_x", 64, 0, 32, 32},
        {"keybind_y", 96, 0, 32, 32},
        {"@move", 32, 32, 32, 32},
        {"@mouse", 64, 32, 32, 32},
        {"keybind_left_shoulder", 32, 64, 32, 32},
        {"keybind_right_shoulder", 64, 64, 32, 32},
        {"keybind_left_trigger", 96, 64, 32, 32},
        {"keybind_right_trigger", 128, 64, 32, 32},
        {"keybind_lstick_press", 160, 64, 32, 32},
        {"keybind_rstick_press", 192, 64, 32, 32},
        {"@shake_l", 12, 229, 34, 24},
        {"@shake_l", 82, 229, 34, 24},
        {"@shake_r", 140, 229, 34, 24},
        {"@shake_r", 210, 229, 34, 24}}},
      {"51AA9FBD20140C6D",
       2,
       {{"keybind_left_shoulder", 824, 1, 32, 30}, {"keybind_right_shoulder", 856, 1, 32, 30}}},
  };
  return table;
}

int32_t OverlayCanvasSide(const PromptAtlas& atlas) {
  int32_t extent = 0;
  for (const PromptCell& cell : atlas.cells) {
    extent = std::max({extent, cell.x + cell.w, cell.y + cell.h});
  }
  // The first atlas reaches down to 229 + 24 = 253, so the side is 256 and the canvas 4 * 256 =
  // 1024; the second reaches 888, giving 2 * 1024 = 2048.
  int32_t side = 1;
  while (side < extent) side *= 2;
  return atlas.scale * side;
}

RectF CellRect(const PromptCell& cell, int32_t scale) {
  const auto s = static_cast<float>(scale);
  return {s * cell.x, s * cell.y, s * cell.w, s * cell.h};
}

RectF KeyCapRect(const PromptCell& cell, int32_t scale) {
  const auto s = static_cast<float>(scale);
  // A 32 by 32 cell at (32, 0) with scale 4 gives x 132, y 4 and a size of 120 by 120.
  return {s * cell.x + s, s * cell.y + s, s * cell.w - 2 * s, s * cell.h - 2 * s};
}

std::pair<RectF, RectF> ShakeCapRects(const RectF& r, int32_t scale) {
  // A width of 136 at scale 4 gives two caps of 66, the second starting 70 to the right of the
  // first.
  const float half_gap = static_cast<float>(scale) / 2;
  const float width = r.w / 2 - half_gap;
  return {{r.x, r.y, width, r.h}, {r.x + r.w / 2 + half_gap, r.y, width, r.h}};
}

const char* PromptIconName(std::string_view cell_key, bool trigger_swap) {
  // Tested ahead of the table, whose trigger rows hold the unswapped icons.
  if (trigger_swap && cell_key == "keybind_left_trigger") return "R2";
  if (trigger_swap && cell_key == "keybind_right_trigger") return "L2";
  for (const IconName& entry : kPromptIconMap) {
    if (cell_key == entry.key) return entry.icon;
  }
  return nullptr;
}

WideString KeyCapLabel(std::string_view binding) {
  const std::string_view first = binding.substr(0, binding.find(','));
  WideString label;
  std::size_t start = 0;
  // Handles one '+' part per turn: "Ctrl + PageDown" becomes CTRL+PAGEDO. An empty part, as after
  // a trailing '+', adds neither text nor separator.
  for (;;) {
    const std::size_t plus = first.find('+', start);
    const std::string_view raw =
        first.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    std::size_t a = 0;
    std::size_t b = raw.size();
    while (a < b && raw[a] == ' ') ++a;
    while (b > a && raw[b - 1] == ' ') --b;
    const std::string_view part = raw.substr(a, b - a);
    WideString text;
    const std::string lower = AsciiLower(part);
    for (const KeyName& name : kKeyNames) {
      if (IsNamed(name.names, lower)) text = ToWide(name.label);
    }
    if (text.empty()) text = Utf8ToWide(CutAtCharacter(AsciiUpper(part), kLabelBytes));
    if (!text.empty()) {
      if (!label.empty()) label.push_back(static_cast<WideChar>('+'));
      label += text;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return label.empty() ? ToWide(u"?") : label;
}

WideString MoveLabel(std::string_view up, std::string_view left, std::string_view down,
                     std::string_view right) {
  WideString joined;
  // The order of this list is the order on the cap: W, A, S, D gives WASD. One longer label, such
  // as SPACE, makes the result MOVE.
  for (std::string_view binding : {up, left, down, right}) {
    const WideString label = KeyCapLabel(binding);
    if (label.size() != 1) return ToWide(u"MOVE");
    joined += label;
  }
  return joined;
}

// For a side of 120, one unit starts at 67.2 and six units, as in CTRL+F, at 26.4.
float KeyCapLabelSize(std::size_t units, float side) {
  if (units <= 1) return 0.56f * side;
  if (units == 2) return 0.44f * side;
  if (units <= 4) return 0.30f * side;
  if (units <= 6) return 0.22f * side;
  return 0.16f * side;
}

float FitKeyCapLabel(float size, float face_width, const std::function<float(float)>& measure) {
  constexpr int kMeasurements = 12;
  for (int i = 0; i < kMeasurements; ++i) {
    if (measure(size) <= 0.92f * face_width) return size;
    size *= 0.9f;
  }
  // Reached after twelve misses; the size is then about 0.28 of the start and has not itself been
  // measured.
  return size;
}

OverlayAction ChooseOverlayAction(std::string_view style, std::string_view mnk_mode,
                                  bool icon_folder_exists) {
  // mnk_mode is compared as text, so only the exact "true" counts; the keyboard style without it
  // ends at Delete.
  if (style == "keyboard" && mnk_mode == "true") return OverlayAction::Generate;
  if (style.rfind("ps_", 0) == 0 && icon_folder_exists) return OverlayAction::Generate;
  return OverlayAction::Delete;
}

}  // namespace launcher
