// Settings and log text are UTF-8; these turn such text into file-system
// paths and back without going through the C locale, so folders with
// non-ASCII names survive whatever locale the process runs under.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rex {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace rex
