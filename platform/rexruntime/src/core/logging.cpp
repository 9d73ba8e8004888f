// Log categories on spdlog: one logger per category, all writing into one distributing sink.
#include "rex/logging.h"

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/internal_log.h"
#include "core/log_file_open.h"
#include "core/nul_escape.h"
#include "file_error_words.h"
#include "rex/cvar.h"
#include "rex/runtime_flags.h"

namespace rex {
namespace {

// Category ids index a fixed table so GetLoggerRaw needs no lock.
constexpr size_t kMaxCategories = 256;
constexpr const char* kConsolePattern = "[%H:%M:%S.%e] [%n] [%l] %v";
constexpr const char* kFilePattern = "[%Y-%m-%d %H:%M:%S.%e] [%t] [%n] [%l] %v";

// Lines logged before the first log file opens are kept, up to this many, and written into
// the file when it opens: start-up problems are found before the settings say where to log.
constexpr size_t kMaxEarlyLines = 2000;

// Logs of earlier runs kept beside the new one when the log is the app's own file in the log
// folder: <app>.1.log holds the run before, up to <app>.3.log, so that a run that ends in a
// relaunch (after an install) or a crash is still there when the next run has started.
// (Logs written under a name of their own, while another game ran, are not counted.)
constexpr int kKeptRunLogs = 3;

// The lines of the log file and the console: a text with a NUL (a line quoted from a file the
// player wrote) is written with it escaped, so that no reader of the log stops there.
class NulEscapingFormatter final : public spdlog::formatter {
 public:
  explicit NulEscapingFormatter(std::string pattern)
      : pattern_(std::move(pattern)),
        lines_(std::make_unique<spdlog::pattern_formatter>(pattern_)) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    if (text.find('\0') == std::string_view::npos) {
      lines_->format(msg, dest);
      return;
    }
    const std::string escaped = WithNulsEscaped(text);
    spdlog::details::log_msg line = msg;
    line.payload = escaped;
    lines_->format(line, dest);
  }

  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<NulEscapingFormatter>(pattern_);
  }

 private:
  std::string pattern_;
  std::unique_ptr<spdlog::pattern_formatter> lines_;
};

// The log file. Each line goes out with one write(2), so nothing waits in a buffer when the
// process ends abruptly, and the fault handler can add its last words to the same file.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LogFileSink() { formatter_ = std::make_unique<NulEscapingFormatter>(kFilePattern); }
  ~LogFileSink() override { CloseLocked(); }

  // Starts writing into the open file `fd` (owned from here on) at `path`, the kept early lines
  // first; -1 closes the file.
  void Attach(int fd, const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    CloseLocked();
    fd_.store(fd);
    path_ = path;
    write_failure_reported_ = false;
    if (fd < 0) return;
    for (const auto& line : early_lines_) WriteLocked(line);
    if (dropped_early_lines_ != 0) {
      const std::string note =
          fmt::format("{} earlier lines logged before the log file opened were not kept\n",
                      dropped_early_lines_);
      WriteAll(note.data(), note.size());
    }
    early_lines_.clear();
    dropped_early_lines_ = 0;
    opened_once_ = true;
  }

  int fd() const { return fd_.load(); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (fd_.load() >= 0) {
      WriteLocked(msg);
    } else if (!opened_once_) {
      if (early_lines_.size() < kMaxEarlyLines) {
        early_lines_.emplace_back(msg);
      } else {
        ++dropped_early_lines_;
      }
    }
  }
  void flush_() override {}

 private:
  void WriteLocked(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    WriteAll(formatted.data(), formatted.size());
  }
  void WriteAll(const char* data, size_t size) {
    const int fd = fd_.load();
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ReportWriteFailure(n < 0 ? errno : EIO);
        return;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  // A log that stops taking lines would lose them in silence: the console hears of it once.
  // (The console sink is not used: this runs under the lock of the sinks.)
  void ReportWriteFailure(int error) {
    if (write_failure_reported_) return;
    write_failure_reported_ = true;
    const std::string line =
        fmt::format("Log file {} cannot be written: {}; lines that do not reach it are lost\n",
                    path_.string(), FileErrorCause(error, path_));
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  void CloseLocked() {
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
  }

  std::atomic<int> fd_{-1};
  std::filesystem::path path_;
  bool write_failure_reported_ = false;
  bool opened_once_ = false;
  std::deque<spdlog::details::log_msg_buffer> early_lines_;
  size_t dropped_early_lines_ = 0;
};

struct LogState {
  LogState()
      : dist(std::make_shared<spdlog::sinks::dist_sink_mt>()),
        file_sink(std::make_shared<LogFileSink>()) {
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    console->set_formatter(std::make_unique<NulEscapingFormatter>(kConsolePattern));
    dist->add_sink(console);
    dist->add_sink(file_sink);
    default_logger = std::make_shared<spdlog::logger>("rex", dist);
    default_logger->set_level(level);
    default_logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(default_logger);
  }

  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist;
  std::shared_ptr<spdlog::logger> default_logger;
  std::vector<std::shared_ptr<spdlog::logger>> loggers;  // by category id, named for it
  std::array<std::atomic<spdlog::logger*>, kMaxCategories> raw{};
  spdlog::level::level_enum level = spdlog::level::info;
  std::map<std::string, std::string> category_levels;
  std::shared_ptr<LogFileSink> file_sink;
  bool level_callback_registered = false;
};

// Never destroyed: threads may still log while the process exits.
LogState& state() {
  static LogState* instance = new LogState;
  return *instance;
}

spdlog::level::level_enum LevelFor(const LogState& s, const std::string& name) {
  auto it = s.category_levels.find(name);
  if (it != s.category_levels.end()) {
    if (auto level = ParseLogLevel(it->second)) return *level;
  }
  return s.level;
}

void ApplyLevelsLocked(LogState& s) {
  s.default_logger->set_level(s.level);
  for (const auto& logger : s.loggers) logger->set_level(LevelFor(s, logger->name()));
}

// The level the settings ask for: log_level, with "info" turned into "trace" by log_verbose.
std::string EffectiveLevelText() {
  std::string level = FLAGS_log_level_storage_();
  if (FLAGS_log_verbose && level == "info") return "trace";
  return level;
}

}  // namespace

LogCategoryId RuntimeLogCategory() {
  static const LogCategoryId id = RegisterLogCategory("rex");
  return id;
}

LogCategoryId RegisterLogCategory(std::string_view name) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  for (size_t i = 0; i < s.loggers.size(); ++i) {
    if (s.loggers[i]->name() == name) return static_cast<LogCategoryId>(i);
  }
  if (s.loggers.size() >= kMaxCategories) {
    s.default_logger->error("Log category {} not registered: {} categories exist", name,
                            kMaxCategories);
    return 0;
  }
  std::string key(name);
  auto logger = name == "rex" ? s.default_logger : std::make_shared<spdlog::logger>(key, s.dist);
  logger->set_level(LevelFor(s, key));
  logger->flush_on(spdlog::level::warn);
  LogCategoryId id = static_cast<LogCategoryId>(s.loggers.size());
  s.loggers.push_back(logger);
  s.raw[id].store(logger.get(), std::memory_order_release);
  return id;
}

spdlog::logger* GetLoggerRaw(LogCategoryId id) {
  if (id >= kMaxCategories) return nullptr;
  return state().raw[id].load(std::memory_order_acquire);
}

std::shared_ptr<spdlog::logger> GetLogger() { return state().default_logger; }

std::shared_ptr<spdlog::logger> GetLogger(LogCategoryId id) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (id >= s.loggers.size()) return nullptr;
  return s.loggers[id];
}

void AddSink(spdlog::sink_ptr sink) {
  if (sink) state().dist->add_sink(std::move(sink));
}

void FlushLogging() { state().dist->flush(); }

void InitLoggingEarly() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.level = spdlog::level::info;
  ApplyLevelsLocked(s);
}

LogConfig BuildLogConfig(const char* log_file, std::string_view level,
                         std::map<std::string, std::string> category_levels) {
  LogConfig config;
  if (log_file) config.log_file = log_file;
  config.level = std::string(level);
  config.category_levels = std::move(category_levels);
  return config;
}

bool InitLogging(const LogConfig& config, std::string* problem) {
  LogState& s = state();
  std::optional<spdlog::level::level_enum> level = ParseLogLevel(config.level);
  {
    std::lock_guard lock(s.mutex);
    s.level = level.value_or(spdlog::level::info);
    s.category_levels = config.category_levels;
    ApplyLevelsLocked(s);
  }
  if (!level) RuntimeLog(spdlog::level::warn, "Unknown log level '{}'; using info", config.level);
  for (const auto& [category, category_level] : config.category_levels) {
    if (!ParseLogLevel(category_level)) {
      RuntimeLog(spdlog::level::warn,
                 "Unknown log level '{}' of the log category {}; it logs at the level of log_level",
                 category_level, category);
    }
  }

  std::filesystem::path path = config.log_file;
  const bool own_log = path.empty();
  if (own_log) {
    s.file_sink->Attach(-1, {});
    if (config.app_name.empty()) return true;
    path = std::filesystem::path(config.log_dir) / (config.app_name + ".log");
  }
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  OpenedLogFile opened = OpenLogFile(path, own_log, kKeptRunLogs, s.file_sink->fd());
  if (opened.fd < 0) {
    s.file_sink->Attach(-1, {});
    const std::string text = fmt::format("Log file {} not opened: {}", opened.path.string(),
                                         FileErrorCause(opened.error, opened.path));
    RuntimeLog(spdlog::level::err, "{}", text);
    if (problem != nullptr) *problem = text;
    return false;
  }
  s.file_sink->Attach(opened.fd, opened.path);
  for (const std::string& note : opened.notes) RuntimeLog(spdlog::level::warn, "{}", note);
  return true;
}

int LogFileDescriptor() { return state().file_sink->fd(); }

void RegisterLogLevelCallback() {
  LogState& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.level_callback_registered) return;
    s.level_callback_registered = true;
  }
  auto apply = [](std::string_view) {
    std::string text = EffectiveLevelText();
    std::optional<spdlog::level::level_enum> level = ParseLogLevel(text);
    if (!level) {
      RuntimeLog(spdlog::level::warn, "Unknown log level '{}'; level unchanged", text);
      return;
    }
    LogState& st = state();
    std::lock_guard lock(st.mutex);
    st.level = *level;
    ApplyLevelsLocked(st);
  };
  cvar::RegisterChangeCallback("log_level", apply);
  cvar::RegisterChangeCallback("log_verbose", apply);
}

std::optional<spdlog::level::level_enum> ParseLogLevel(std::string_view text) {
  using spdlog::level::level_enum;
  static constexpr std::pair<std::string_view, level_enum> kLevels[] = {
      {"trace", level_enum::trace},       {"debug", level_enum::debug},  {"info", level_enum::info},
      {"warn", level_enum::warn},         {"warning", level_enum::warn}, {"error", level_enum::err},
      {"critical", level_enum::critical}, {"off", level_enum::off},
  };
  for (const auto& [name, level] : kLevels) {
    if (name == text) return level;
  }
  return std::nullopt;
}

}  // namespace rex
