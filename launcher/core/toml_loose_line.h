// The line-by-line reader of lines of tarnwell.toml that are no TOML
// statement, and the unquoting that the launcher's readers share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// What a line-by-line reader takes from a line that is no TOML statement:
// the key before the first "=", and the value after it up to a "#".
struct LooseLine {
  std::string key;
  std::string value;            // one pair of quotes at a time removed
  std::size_t value_begin = 0;  // the value's bytes in the line, without the
  std::size_t value_end = 0;    // blanks around them
};

// None for a blank line, a comment, a table header, a line without "=" and
// a statement of several lines (a multi-line string).
std::optional<LooseLine> ReadLooseLine(std::string_view line);

// Drops one pair of matching outer quotes (double or single) at a time.
std::string StripQuotePairs(std::string value);

// The text without one LF or CR LF at its end.
std::string WithoutLineEnd(std::string_view text);

}  // namespace launcher
