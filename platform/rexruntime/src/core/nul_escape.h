// Texts the player reads (the log, message boxes) end at a NUL wherever they reach C
// interfaces, and every part after one would be lost: a NUL is written as \0.
#pragma once

#include <string>
#include <string_view>

namespace rex {

inline std::string WithNulsEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      escaped += "\\0";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace rex
