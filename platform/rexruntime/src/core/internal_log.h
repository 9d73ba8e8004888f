// The runtime's own log lines, under the category "rex".
#pragma once

#include <spdlog/spdlog.h>

#include <utility>

#include "rex/logging.h"

namespace rex {

LogCategoryId RuntimeLogCategory();

// The open log file, for the fault handler's write(2); -1 when none is open.
int LogFileDescriptor();

template <typename... Args>
void RuntimeLog(spdlog::level::level_enum level, fmt::format_string<Args...> format,
                Args&&... args) {
  spdlog::logger* logger = GetLoggerRaw(RuntimeLogCategory());
  if (logger && logger->should_log(level)) logger->log(level, format, std::forward<Args>(args)...);
}

}  // namespace rex
