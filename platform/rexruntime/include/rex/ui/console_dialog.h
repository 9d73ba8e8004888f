// The console overlay: the captured log lines, newest at the bottom.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rex/ui/imgui_dialog.h"

namespace rex {

class LogCaptureSink;

struct CapturedLogLine {
  int level = 2;  // spdlog level: 0 trace ... 5 critical
  std::string logger;
  std::string text;
};

// Appends the sink's lines written after line number `after_sequence` (oldest first; only those
// still in the ring) and returns the sink's sequence. Defined with the sink.
std::uint64_t ReadLogCapture(const LogCaptureSink& sink, std::uint64_t after_sequence,
                             std::vector<CapturedLogLine>& out_lines);

}  // namespace rex

namespace rex::ui {

class ConsoleDialog : public ImGuiDialog {
 public:
  static constexpr std::size_t kMaxLines = 2048;

  ConsoleDialog(ImGuiDrawer* imgui_drawer, std::shared_ptr<LogCaptureSink> sink);
  void OnDraw(ImGuiIO& io) override;

  // Takes the lines that arrived since the last call (also done by every frame).
  void Refresh();
  const std::vector<CapturedLogLine>& lines() const { return lines_; }

 private:
  std::shared_ptr<LogCaptureSink> sink_;
  std::vector<CapturedLogLine> lines_;
  std::uint64_t sequence_ = 0;
  bool scroll_to_bottom_ = true;
};

}  // namespace rex::ui
