// Log lines of the application shell, written to the "core" category.
#pragma once

#include <spdlog/spdlog.h>

#include <utility>

#include "rex/logging.h"

namespace rex::corelog {

// The "core" category, registered once per process.
inline LogCategoryId Category() {
  // Initialisation of a function's static is thread-safe, so threads logging their first lines at
  // once still share a single id.
  static const LogCategoryId id = RegisterLogCategory("core");
  return id;
}

template <typename... Args>
void Write(spdlog::level::level_enum level, spdlog::format_string_t<Args...> format,
           Args&&... args) {
  spdlog::logger* logger = GetLoggerRaw(Category());
  // Checked before formatting, so a line below the logger's level costs no formatting; with no
  // logger the line is dropped.
  if (logger == nullptr || !logger->should_log(level)) {
    return;
  }
  logger->log(level, format, std::forward<Args>(args)...);
}

template <typename... Args>
void Debug(spdlog::format_string_t<Args...> format, Args&&... args) {
  // Forwarding as Args makes Write deduce the same Args, so the format object passes on with its
  // type unchanged.
  Write(spdlog::level::debug, format, std::forward<Args>(args)...);
}
template <typename... Args>
void Info(spdlog::format_string_t<Args...> format, Args&&... args) {
  Write(spdlog::level::info, format, std::forward<Args>(args)...);
}
template <typename... Args>
void Warning(spdlog::format_string_t<Args...> format, Args&&... args) {
  Write(spdlog::level::warn, format, std::forward<Args>(args)...);
}
template <typename... Args>
void Error(spdlog::format_string_t<Args...> format, Args&&... args) {
  Write(spdlog::level::err, format, std::forward<Args>(args)...);
}

}  // namespace rex::corelog
