/*
 * Checks what is decided before any button prompt is drawn: the text of a key cap, its rectangle,
 * its font size, the icon used instead, and whether overlay files are made or deleted. A binding
 * becomes a label, a cell of the atlas table is scaled to its canvas, and the label's size follows
 * from its length and is then shrunk until it fits. The functions are given their input as
 * arguments, so the tests need no set-up and no order.
 */
#include "core/prompt_overlay_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace launcher {
namespace {

TEST(KeyCapLabelTest, Bindings) {
  // The first choice before a comma is taken, then split at each plus; parts are trimmed, empty
  // ones dropped, and "?" stands for nothing left. Known names get short forms, others are cut:
  // PageDown becomes PAGEDO. Only ASCII letters are raised, so the Cyrillic ones stay small. In
  // the last case ABC and one two-byte letter make five bytes, and the next letter would make
  // seven.
  const std::pair<const char*, std::u16string> cases[] = {
      {"LShift + W", u"SHIFT+W"},
      {"Ctrl+Alt+Delete", u"CTRL+ALT+DELETE"},
      {"PageDown", u"PAGEDO"},
      {"Space,Enter", u"SPACE"},
      {"WheelUp", u"WHL\u2191"},
      {"wheeldown", u"WHL\u2193"},
      {"Left", u"\u2190"},
      {"E,Space+LMB", u"E"},
      {"return", u"ENTER"},
      {"Escape+Tab+backspace+CapsLock+menu", u"ESC+TAB+BKSP+CAPS+ALT"},
      {"", u"?"},
      {"+", u"?"},
      {" + ", u"?"},
      {"a++b", u"A+B"},
      // Six bytes at most, cut between characters, never inside one.
      {"\xD0\xB9\xD1\x86\xD1\x83\xD0\xBA", u"\u0439\u0446\u0443"},
      {"\xD0\xB9\xD1\x86\xD1\x83X", u"\u0439\u0446\u0443"},
      {"ab\xD1\x86\xD1\x83", u"AB\u0446\u0443"},
      {"abc\xD1\x86\xD1\x83", u"ABC\u0446"},
  };
  for (const auto& [binding, label] : cases) {
    // Copied unit by unit, so the table can hold u"" strings whatever character type WideString
    // has.
    const WideString made = KeyCapLabel(binding);
    EXPECT_EQ(std::u16string(made.begin(), made.end()), label) << binding;
  }
}

TEST(KeyCapLabelTest, MoveLabel) {
  const auto move = [](const char* up, const char* left, const char* down, const char* right) {
    const WideString label = MoveLabel(up, left, down, right);
    return std::u16string(label.begin(), label.end());
  };
  // Four labels are joined only when each is one character long, as the arrow for Up is. Space and
  // Ctrl are longer, so the whole label turns into MOVE.
  EXPECT_EQ(move("W", "A", "S", "D"), u"WASD");
  EXPECT_EQ(move("Up", "A", "S", "D"), u"\u2191ASD");
  EXPECT_EQ(move("W", "Space", "S", "D"), u"MOVE");
  EXPECT_EQ(move("W", "", "S", "D"), u"W?SD") << "an unbound direction is a one-character \"?\"";
  EXPECT_EQ(move("W", "A", "S", "Ctrl"), u"MOVE");
}

TEST(PromptAtlasTest, CanvasesCellsAndIcons) {
  const auto& atlases = PromptAtlasTable();
  ASSERT_EQ(atlases.size(), 2u);
  EXPECT_STREQ(atlases[0].replacement_key, "2D1098B531AA9CA8");
  EXPECT_EQ(atlases[0].cells.size(), 16u);
  EXPECT_EQ(OverlayCanvasSide(atlases[0]), 1024);
  EXPECT_STREQ(atlases[1].replacement_key, "51AA9FBD20140C6D");
  EXPECT_EQ(atlases[1].cells.size(), 2u);
  EXPECT_EQ(OverlayCanvasSide(atlases[1]), 2048);

  const PromptCell& b = atlases[0].cells[1];
  // At scale 4 the cell starts at 128 and is 128 wide; the cap keeps 4 free on each side, giving
  // 132 and 120.
  const RectF cap = KeyCapRect(b, 4);
  EXPECT_EQ(cap.x, 132.0f);
  EXPECT_EQ(cap.y, 4.0f);
  EXPECT_EQ(cap.w, 120.0f);
  EXPECT_EQ(cap.h, 120.0f);
  const RectF whole = CellRect(b, 4);
  EXPECT_EQ(whole.x, 128.0f);
  EXPECT_EQ(whole.w, 128.0f);
  // The shoulder prompts sit at the top edge of the second texture.
  const RectF shoulder = KeyCapRect(atlases[1].cells[0], 2);
  EXPECT_EQ(shoulder.y, 4.0f);
  EXPECT_EQ(shoulder.x, 1650.0f);

  const PromptCell& shake = atlases[0].cells[12];
  // The 128 from 52 to 180 is halved and each half gives up 2 at the middle: the left cap ends at
  // 114 and the right one starts at 118.
  const auto [left, right] = ShakeCapRects(KeyCapRect(shake, 4), 4);
  EXPECT_EQ(left.x, 52.0f);
  EXPECT_EQ(left.w, 62.0f);
  EXPECT_EQ(right.x, 52.0f + 64 + 2);
  EXPECT_EQ(right.x + right.w, 52.0f + 128);

  // The flag exchanges the icons of the two triggers. A prompt without an icon gives a null
  // pointer, which callers have to test for.
  EXPECT_STREQ(PromptIconName("keybind_a", false), "Cross");
  EXPECT_STREQ(PromptIconName("keybind_left_trigger", false), "L2");
  EXPECT_STREQ(PromptIconName("keybind_left_trigger", true), "R2");
  EXPECT_STREQ(PromptIconName("keybind_right_trigger", true), "L2");
  EXPECT_STREQ(PromptIconName("@shake_r", true), "Right Stick Left-Right");
  EXPECT_EQ(PromptIconName("keybind_back", false), nullptr);
}

TEST(PromptAtlasTest, LabelSizes) {
  EXPECT_FLOAT_EQ(KeyCapLabelSize(1, 100), 56);
  EXPECT_FLOAT_EQ(KeyCapLabelSize(2, 100), 44);
  EXPECT_FLOAT_EQ(KeyCapLabelSize(4, 100), 30);
  EXPECT_FLOAT_EQ(KeyCapLabelSize(6, 100), 22);
  EXPECT_FLOAT_EQ(KeyCapLabelSize(7, 100), 16);
  // A label as wide as its size fits 92 per cent of a face 10 wide after
  // shrinking 16 by 0.9 six times (8.5), the seventh measurement.
  int measured = 0;
  // The comma counts the call and then returns the size as the width. The limit is 9.2: five steps
  // leave 9.45, still too wide, and the sixth gives 8.50.
  const auto width_is_size = [&measured](float size) { return ++measured, size; };
  EXPECT_NEAR(FitKeyCapLabel(16, 10, width_is_size), 16 * std::pow(0.9f, 6.0f), 1e-4);
  EXPECT_EQ(measured, 7);
  measured = 0;
  // A label that cannot fit must not loop for ever: after twelve measurements the size reached,
  // about 4.5, is returned as it is.
  const auto never_fits = [&measured](float) { return ++measured, 1000.0f; };
  EXPECT_NEAR(FitKeyCapLabel(16, 10, never_fits), 16 * std::pow(0.9f, 12.0f), 1e-4);
  EXPECT_EQ(measured, 12);
}

TEST(PromptAtlasTest, WhenOverlaysAreWritten) {
  struct Case {
    const char* style;
    const char* mnk_mode;
    bool folder;
    OverlayAction action;
  };
  // The keyboard style needs mnk_mode to be exactly "true", so "TRUE" deletes, and it does not
  // need the folder. The ps_solid style is generated with the mode off and the folder there, while
  // xbox deletes even with both.
  const Case cases[] = {
      {"keyboard", "true", false, OverlayAction::Generate},
      {"keyboard", "false", true, OverlayAction::Delete},
      {"keyboard", "TRUE", false, OverlayAction::Delete},
      {"xbox", "true", true, OverlayAction::Delete},
      {"ps_solid", "false", true, OverlayAction::Generate},
      {"ps_solid", "true", false, OverlayAction::Delete},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseOverlayAction(c.style, c.mnk_mode, c.folder), c.action)
        << c.style << " " << c.mnk_mode << " " << c.folder;
  }
}

}  // namespace
}  // namespace launcher
