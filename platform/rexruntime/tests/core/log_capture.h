// A sink that keeps every log line, added once to the runtime's logging for the tests.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>
#include <vector>

#include "rex/logging.h"

namespace rex::test {

class CapturedLines : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // The shared sink, added to the runtime on first use.
  static CapturedLines& Get() {
    static std::shared_ptr<CapturedLines> sink = [] {
      auto s = std::make_shared<CapturedLines>();
      rex::AddSink(s);
      return s;
    }();
    return *sink;
  }

  // True when a line logged since the last Clear contains text.
  bool Contains(const std::string& text) {
    std::lock_guard lock(lines_mutex_);
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  void Clear() {
    std::lock_guard lock(lines_mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(lines_mutex_);
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}

 private:
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
};

}  // namespace rex::test
