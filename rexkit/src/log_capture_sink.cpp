/*
 * Appends the ring's lines newer than a given number to the caller's list.
 */
#include "rex/log_capture_sink.h"

#include "rex/ui/console_dialog.h"

namespace rex {

std::uint64_t ReadLogCapture(const LogCaptureSink& sink, std::uint64_t after_sequence,
                             std::vector<CapturedLogLine>& out_lines) {
  LogCaptureSink::Snapshot snapshot = sink.ReadAfter(after_sequence);
  for (LogCaptureSink::Entry& entry : snapshot.lines) {
    out_lines.push_back({entry.level, std::move(entry.logger), std::move(entry.text)});
  }
  // Passed back as after_sequence, this makes the next call append later lines only.
  return snapshot.sequence;
}

}  // namespace rex
