/*
 * Feeds hand-made key events to the keybind table and checks which actions run, with no window
 * involved. RegisterBind ties an id to a named key, and ProcessKeyEvent returns true when a bind
 * took the event. The table outlives a single test, so each test removes its own binds.
 */
#include "rex/ui/keybinds.h"

#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rex::ui {
namespace {

KeyEvent Press(int key_code, bool repeat = false) {
  KeyEvent event;
  event.key_code = key_code;
  event.is_repeat = repeat;
  return event;
}

TEST(KeybindsTest, KeyNamesOfTheOverlayBinds) {
  struct Case {
    const char* name;
    int key_code;
  };
  // Letters give SDL's lower-case code. Unknown and empty names give 0, which stands for no key.
  for (const Case& c :
       {Case{"F3", SDLK_F3}, Case{"F4", SDLK_F4}, Case{"F7", SDLK_F7},
        Case{"Backtick", SDLK_BACKQUOTE}, Case{"A", SDLK_a}, Case{"NoSuchKey", 0}, Case{"", 0}}) {
    EXPECT_EQ(KeyCodeFromName(c.name), c.key_code) << c.name;
  }
}

TEST(KeybindsTest, PressRunsTheBindOfItsKeyOnly) {
  std::vector<std::string> ran;
  ASSERT_TRUE(RegisterBind("t_debug", "F3", "Toggle debug overlay", [&] { ran.push_back("F3"); }));
  ASSERT_TRUE(RegisterBind("t_console", "Backtick", "Toggle console overlay",
                           [&] { ran.push_back("Backtick"); }));
  EXPECT_TRUE(ProcessKeyEvent(Press(SDLK_F3)));
  EXPECT_TRUE(ProcessKeyEvent(Press(SDLK_BACKQUOTE)));
  EXPECT_FALSE(ProcessKeyEvent(Press(SDLK_F5)));
  EXPECT_FALSE(ProcessKeyEvent(Press(SDLK_F3, true))) << "held keys do not toggle again";
  EXPECT_EQ(ran, (std::vector<std::string>{"F3", "Backtick"}));
  UnregisterBind("t_debug");
  UnregisterBind("t_console");
  EXPECT_FALSE(ProcessKeyEvent(Press(SDLK_F3)));
}

TEST(KeybindsTest, SameIdReplacesAndUnknownKeyBindsNothing) {
  int first = 0, second = 0;
  ASSERT_TRUE(RegisterBind("t_settings", "F4", "Toggle settings overlay", [&] { ++first; }));
  ASSERT_TRUE(RegisterBind("t_settings", "F7", "Toggle settings overlay", [&] { ++second; }));
  // Registering the same id again moves the bind, so its old key is free.
  EXPECT_FALSE(ProcessKeyEvent(Press(SDLK_F4)));
  EXPECT_TRUE(ProcessKeyEvent(Press(SDLK_F7)));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(RegisterBind("t_bad", "NoSuchKey", "", [] {}));
  UnregisterBind("t_settings");
  // Removing an id that was never registered does nothing.
  UnregisterBind("t_never_registered");
}

TEST(KeybindsTest, ActionMayUnregisterItself) {
  int runs = 0;
  ASSERT_TRUE(RegisterBind("t_once", "F7", "", [&] {
    ++runs;
    // Removes the bind while its own action is running; the call still has to finish and return
    // true.
    UnregisterBind("t_once");
  }));
  EXPECT_TRUE(ProcessKeyEvent(Press(SDLK_F7)));
  EXPECT_FALSE(ProcessKeyEvent(Press(SDLK_F7)));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace rex::ui
