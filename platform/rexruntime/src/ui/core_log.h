// Lines of the UI, input and graphics services, logged under "core".
#pragma once

#include <spdlog/logger.h>

#include <utility>

#include "rex/logging.h"

namespace rex::ui::log {

// The category is registered once, on first use, even when several threads get here together. The
// logger itself is looked up on each call.
inline spdlog::logger* Core() {
  static const LogCategoryId id = RegisterLogCategory("core");
  return GetLoggerRaw(id);
}

// Without a logger the line is dropped, so these calls need no check of their own. Warn and Error
// work the same way.
template <typename... Args>
void Info(spdlog::format_string_t<Args...> format, Args&&... args) {
  if (spdlog::logger* logger = Core()) logger->info(format, std::forward<Args>(args)...);
}
template <typename... Args>
void Warn(spdlog::format_string_t<Args...> format, Args&&... args) {
  if (spdlog::logger* logger = Core()) logger->warn(format, std::forward<Args>(args)...);
}
template <typename... Args>
void Error(spdlog::format_string_t<Args...> format, Args&&... args) {
  if (spdlog::logger* logger = Core()) logger->error(format, std::forward<Args>(args)...);
}

}  // namespace rex::ui::log
