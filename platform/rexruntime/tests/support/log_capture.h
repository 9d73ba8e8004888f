// Collects the log lines of every logger for the tests that check what was logged.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rex/logging.h"

namespace rex::test {

struct LoggedLine {
  spdlog::level::level_enum level;
  std::string logger;
  std::string text;
  std::string function;
};

class LogCapture : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // The process's one capture sink, added to the runtime's loggers on first use.
  static LogCapture& Get() {
    static std::shared_ptr<LogCapture> capture = [] {
      auto sink = std::make_shared<LogCapture>();
      rex::AddSink(sink);
      return sink;
    }();
    return *capture;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  std::vector<LoggedLine> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // True when a line logged since the last Clear contains the fragment.
  bool Contains(const std::string& fragment) { return !Find(fragment).empty(); }

  // Lines whose text contains the fragment.
  std::vector<LoggedLine> Find(const std::string& fragment) {
    std::vector<LoggedLine> found;
    for (const auto& line : Lines()) {
      if (line.text.find(fragment) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                      std::string(msg.payload.begin(), msg.payload.end()),
                      msg.source.funcname ? msg.source.funcname : ""});
  }
  void flush_() override {}

 private:
  std::vector<LoggedLine> lines_;
};

}  // namespace rex::test
