// Settings files as players and other tools write them, for the tests of
// both trees and the fuzzer's seed corpus.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "toml_key_depth.h"

namespace launcher::testing {

struct AwkwardFile {
  const char* name;
  std::string text;  // valid TOML
  // Values the launcher must read from it (null for the row's default).
  std::vector<std::pair<const char*, const char*>> loaded;
};

// Valid files as other tools and players write them.
inline std::vector<AwkwardFile> AwkwardFiles() {
  return {
      // The game takes the first in file order, whatever the tables' names.
      {"one name in two tables",
       "fullscreen = false\n[Display]\nvsync = false\n[GPU]\nvsync = true\nwindow_width = 1920\n"
       "[video]\nfullscreen = true\n",
       {{"fullscreen", "false"}, {"vsync", "false"}, {"window_width", "1920"}}},
      {"multi-line strings",
       "notes = \"\"\"\n[fake]\nvsync = false\nkeybind_a = \"Q\" \"\"\"\n"
       "literal = '''\nwindow_width = 5\n# not a comment\n'''\n"
       "quotes = \"\"\"two \"\" inside, one at the end\"\"\"\"\n"
       "joined = \"\"\"\\\n   window_height = 7 \\\n\"\"\"\nvsync = true\n",
       {{"vsync", "true"}, {"keybind_a", nullptr}, {"window_width", nullptr}}},
      {"multi-line arrays and other value forms",
       "presets = [\n  [1, 2],   # a pair\n  [\"[x]\", \"vsync = false\"],\n  { a = 1 },\n]\n"
       "vsync = false\n[GPU]\nwindow_height = 0x2D0\nmnk_sensitivity = 1_000.5\n"
       "when = 1979-05-27 07:32:00Z\n",
       {{"vsync", "false"}, {"window_height", "0x2D0"}, {"mnk_sensitivity", "1_000.5"}}},
      {"quoted keys",
       "\"a=b\" = 1\n'vsync' = false\n\"key \\\"with\\\" = quotes\" = \"y\"\n"
       "\"keybind_a\" = \"Q = E\" # bound\n",
       {{"vsync", "false"}, {"keybind_a", "Q = E"}}},
      {"byte-order mark and CR LF",
       "\xEF\xBB\xBF# settings\r\nvsync = false\r\n[GPU]\r\nwindow_width = 1280\r\n",
       {{"vsync", "false"}, {"window_width", "1280"}}},
      {"log levels and arrays of tables",
       "vsync = false\n[log_levels]\ncore = \"debug\"\nkeybind_a = \"trace\"\n"
       "[[mods]]\nname = \"a\"\nwindow_width = 5\n[[mods]]\nname = \"b\"\nwindow_width = 6\n"
       "[mods.extra]\nkeybind_b = \"Z\"\n",
       {{"vsync", "false"},
        {"keybind_a", nullptr},
        {"window_width", nullptr},
        {"keybind_b", nullptr}}},
      {"dotted keys and inline tables",
       "GPU.vsync = false\ndisplay = { window_width = 1, deep = { keybind_b = \"T\" } }\n"
       "keybind_a.x = 1\nlist = [{ window_height = 3 }]\n",
       {{"vsync", "false"}, {"window_width", "1"}, {"keybind_b", "T"}, {"window_height", nullptr}}},
      // The launcher.ini settings are none of the game's: their tables hold game settings.
      {"tables named for the launcher's own settings",
       "launcher_steam_overlay.fullscreen = true\n[launcher_language]\nvsync = false\n"
       "window_width = 800\n[launcher_prompt_style.keys]\nkeybind_a = \"Q\"\n",
       {{"fullscreen", "true"}, {"vsync", "false"}, {"window_width", "800"}, {"keybind_a", "Q"}}},
  };
}

struct StrayFile {
  const char* name;
  std::string text;
  std::size_t bad_line;               // the line at which the game's reader stops, from 1
  const char* bad_text;               // that line, up to a CR
  bool lone_carriage_return = false;  // what the reader stops at on that line
};

// The player's own lines beside settings, one of them a line the game's
// reader refuses: first lines that are no TOML statement at all, then lines
// in the shape of one that the reader refuses all the same.
inline std::vector<StrayFile> StrayFiles() {
  return {
      {"bare word",
       "# my comment\r\nvsync = false\r\nthis line is not toml\r\n[log_levels]\r\n"
       "core = \"debug\"\r\n[Display]\r\nmy_key = 1\r\n",
       3, "this line is not toml"},
      {"unclosed quote",
       "# my comment\nmy_note = \"half a note\nvsync = false # mine\n[log_levels]\n"
       "core = \"debug\"\n[Display]\nmy_key = 1",
       2, "my_note = \"half a note"},
      {"bad escape in a setting and in an unknown key",
       "vsync = false\ntexture_path = \"D:\\mods\"\n[Display]\nmy_path = \"C:\\Games\"\n"
       "my_key = 1\n",
       2, "texture_path = \"D:\\mods\""},
      {"stray lines under tables",
       "\xEF\xBB\xBFvsync=false\r\n[log_levels]\r\ncore = \"debug\"\r\n[Display\r\nmy_key = 1\r\n"
       "fullscreen please\r\n",
       4, "[Display"},
      {"setting lines that are no TOML where the game reads no settings",
       "vsync = false\n[log_levels]\nkeybind_a = \"Q\" junk\n[[mods]]\nwindow_width =\n", 3,
       "keybind_a = \"Q\" junk"},
      {"a multi-line string closed before a stray word",
       "vsync = false\nmy_notes = \"\"\"\nwindow_width = 5\n\"\"\" junk\n[Display]\nmy_key = 1\n",
       4, "\"\"\" junk"},
      {"a bare word on the first line, after a byte-order mark",
       "\xEF\xBB\xBF"
       "fullscreen please\r\nvsync = false\r\n[Display]\r\n",
       1, "fullscreen please"},
      {"a bare word as a value, and a key repeated",
       "vsync = false\r\nfullscreen = yes\r\n[Display]\r\nmy_key = 1\r\nmy_key = 2\r\n", 2,
       "fullscreen = yes"},
      {"malformed numbers", "vsync = false\nwindow_height = 12abc\nmy_count = 1__0\n[Display]\n", 2,
       "window_height = 12abc"},
      {"a line break inside an inline table",
       "vsync = false\nmy_table = { a = 1,\n  b = 2 }\n[Display]\nmy_key = 1\n", 2,
       "my_table = { a = 1,"},
      {"a comma closing an inline table", "vsync = false\nmy_table = { a = 1, }\n[Display]\n", 2,
       "my_table = { a = 1, }"},
      {"a date that is none", "vsync = false\n[Display]\nmy_date = 1979-13-40\n", 3,
       "my_date = 1979-13-40"},
      {"a table defined twice", "vsync = false\n[Display]\nmy_key = 1\n[Display]\nmy_other = 2\n",
       4, "[Display]"},
      {"a table defined by a dotted key and by a header",
       "vsync = false\nDisplay.my_key = 1\n[Display]\nmy_other = 2\n", 3, "[Display]"},
      {"a control character in a string", "vsync = false\nmy_note = 'one\x01two'\n[Display]\n", 2,
       "my_note = 'one\x01two'"},
      {"a Latin-1 letter, which is no UTF-8", "vsync = false\nmy_note = \"caf\xE9\"\n[Display]\n",
       2, "my_note = \"caf\xE9\""},
      // Lines that an editor ends with a CR alone, which the game's reader
      // takes for no line end: it counts lines by LF.
      {"lines ended by a lone CR",
       "# mine\rvsync = false\rwindow_height = 800\r[Display]\rmy_key = 1\r", 1, "# mine", true},
      {"a lone CR among lines ended by LF",
       "# mine\nvsync = false\r\nwindow_height = 800\rmy_key = 1\n[Display]\n", 3,
       "window_height = 800", true},
  };
}

// Found by the fuzzer: a table header of exactly as many parts as the game
// reads (rex::kMaxTomlKeyDepth), left broken (a blank inside, a string that
// is no UTF-8, no "]"), then a table and a stray word. The game's depth scan
// takes the broken header's parts for every key up to the next header, so
// keys added in front of that header were too deep, and a second save was
// refused.
inline std::string UnstableSaveFile() {
  std::string header = "[a";
  for (int i = 0; i < 184; ++i) header += ".a";
  header += ".0";
  for (int i = 0; i < 60; ++i) header += ".a";
  header += "vsy ";
  for (int i = 0; i < 9; ++i) header += ".a";
  header += ".\"caf\xE9\"";
  return "vsync = false\n" + header + "\n[Da.a]\nitplayX\n";
}

enum class Nesting { Arrays, InlineTables };

// "a = " and a value of exactly `depth` nested values (the innermost an empty
// array or table), on one line or with a line break after every opening
// bracket, then a line with a setting after it.
inline std::string DeeplyNestedFile(Nesting nesting, std::size_t depth, bool one_line) {
  const std::string line_break = one_line ? "" : "\n";
  const std::string open =
      nesting == Nesting::Arrays ? "[" + line_break : "{" + line_break + " b = ";
  const std::string close = nesting == Nesting::Arrays ? "]" : "}";
  std::string file = "a = ";
  for (std::size_t i = 1; i < depth; ++i) file += open;
  file += nesting == Nesting::Arrays ? "[]" : "{}";
  for (std::size_t i = 1; i < depth; ++i) file += close;
  return file + "\nvsync = false\n";
}

// The ways a key gets deep: its own parts (bare, or quoted in both ways), a
// table header's (of a table or of an array of tables), its table's and its
// own, the parts of the keys of an inline table around it, and a run of
// headers each one part deeper than the one before.
enum class DeepKey { Dotted, QuotedParts, Header, ArrayHeader, HeaderAndKey, InlineTable, Headers };

// A key of `parts` parts: a.a.a, or a."a".'a' when `quoted`.
inline std::string DottedKey(std::size_t parts, bool quoted = false) {
  const char* const forms[] = {".a", ".\"a\"", ".'a'"};
  std::string key = "a";
  for (std::size_t i = 1; i < parts; ++i) key += quoted ? forms[i % 3] : forms[0];
  return key;
}

struct DeepKeyFile {
  std::string text;
  std::size_t deepest_line;  // the line of the deepest key, from 1
};

// "vsync = false", then a key `depth` parts deep in the given form. Headers
// writes `depth` lines and more than depth * depth bytes.
inline DeepKeyFile DeepKeyFileOf(DeepKey form, std::size_t depth) {
  const std::string top = "vsync = false\n";
  switch (form) {
    case DeepKey::Dotted:
      return {top + DottedKey(depth) + " = 1\n", 2};
    case DeepKey::QuotedParts:
      return {top + DottedKey(depth, true) + " = 1\n", 2};
    case DeepKey::Header:
      return {top + "[" + DottedKey(depth) + "]\n", 2};
    case DeepKey::ArrayHeader:
      return {top + "[[" + DottedKey(depth) + "]]\n", 2};
    case DeepKey::HeaderAndKey:
      return {top + "[" + DottedKey(100) + "]\n" + DottedKey(depth - 100) + " = 1\n", 3};
    case DeepKey::InlineTable:
      return {top + "x = { y = 1, " + DottedKey(depth - 1) + " = 1 }\n", 2};
    case DeepKey::Headers: {
      std::string text = top;
      for (std::size_t parts = 1; parts <= depth; ++parts) text += "[" + DottedKey(parts) + "]\n";
      return {text, depth + 1};
    }
  }
  return {};
}

struct DeepKeyCase {
  DeepKey form;
  std::size_t depth;
};

// Every form at the game's bound and one level past it, and `far` levels
// deep but for Headers, whose file grows with the square of its depth.
inline std::vector<DeepKeyCase> DeepKeyCases(std::size_t far) {
  std::vector<DeepKeyCase> cases;
  for (const DeepKey form :
       {DeepKey::Dotted, DeepKey::QuotedParts, DeepKey::Header, DeepKey::ArrayHeader,
        DeepKey::HeaderAndKey, DeepKey::InlineTable, DeepKey::Headers}) {
    for (const std::size_t depth : {rex::kMaxTomlKeyDepth, rex::kMaxTomlKeyDepth + 1, far}) {
      if (form != DeepKey::Headers || depth <= rex::kMaxTomlKeyDepth + 1) {
        cases.push_back({form, depth});
      }
    }
  }
  return cases;
}

}  // namespace launcher::testing
