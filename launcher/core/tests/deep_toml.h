// Settings files whose one value nests arrays or inline tables to a given
// depth, for the tests of both trees.
#pragma once

#include <cstddef>
#include <string>

namespace launcher::testing {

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

}  // namespace launcher::testing
