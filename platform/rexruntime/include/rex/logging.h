// Log categories and sinks on spdlog.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rex {

using LogCategoryId = uint16_t;

// The id of the named category; the same name gives the same id. Thread-safe.
LogCategoryId RegisterLogCategory(std::string_view name);
// The category's logger; null for an id that was never registered.
spdlog::logger* GetLoggerRaw(LogCategoryId id);
// The default logger (every category's lines also reach its sinks).
std::shared_ptr<spdlog::logger> GetLogger();
std::shared_ptr<spdlog::logger> GetLogger(LogCategoryId id);

// Adds a sink to every logger, present and future.
void AddSink(spdlog::sink_ptr sink);
// Writes every sink out.
void FlushLogging();

// Console logging at info until InitLogging; settings are not read yet.
void InitLoggingEarly();

struct LogConfig {
  std::string log_file;  // empty: app_name + ".log" in log_dir
  std::string level;     // "trace" ... "critical", "off"
  std::map<std::string, std::string> category_levels;
  std::string app_name;
  std::string log_dir;
};

LogConfig BuildLogConfig(const char* log_file, std::string_view level,
                         std::map<std::string, std::string> category_levels);
// Sets the levels and opens the log file (its folder is created), closing one opened before;
// false when it cannot be opened (console logging goes on), with the logged error also handed
// to the caller in `problem` when that is given. Each start's log is its own: the app's own log
// moves the earlier runs' logs aside first (a running game's with them, which it goes on
// writing), and a log of the settings that another running game writes, or an own log that
// cannot be moved aside, is left whole while this run writes <stem>-<n><ext> beside it (its log
// says so).
bool InitLogging(const LogConfig& config, std::string* problem = nullptr);
// The [log_levels] table of the settings file: category name = level text. Empty when absent.
std::map<std::string, std::string> ParseCategoryLevelsFromConfig(const std::filesystem::path& path);
// Follows later changes of log_level and log_verbose.
void RegisterLogLevelCallback();

// "trace", "debug", "info", "warn"/"warning", "error", "critical", "off"; none for other text.
std::optional<spdlog::level::level_enum> ParseLogLevel(std::string_view text);

}  // namespace rex
