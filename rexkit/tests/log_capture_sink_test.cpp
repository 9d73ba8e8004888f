/*
 * Tests the log sink that keeps the newest 2048 lines in a ring, and the reader that the console
 * uses on it. Each test logs through its own Fixture, then looks at the ring through Read or
 * through ReadLogCapture, which appends the new lines to a vector and returns the sequence number
 * to pass next time.
 */
#include "rex/log_capture_sink.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>

#include <memory>
#include <string>
#include <vector>

#include "rex/ui/console_dialog.h"

namespace {

// A logger that writes only the message text into the ring.
struct Fixture {
  // Declared before the logger, because members are initialised in this order and the logger takes
  // the sink.
  std::shared_ptr<rex::LogCaptureSink> sink = std::make_shared<rex::LogCaptureSink>();
  spdlog::logger logger{"core", sink};
  Fixture() {
    sink->set_pattern("%v");
    logger.set_level(spdlog::level::trace);
  }
};

TEST(LogCaptureSink, WrapsAfterCapacityKeepingTheNewestLines) {
  Fixture f;
  for (int i = 1; i <= 2049; ++i) {
    f.logger.info("line {}", i);
  }
  EXPECT_EQ(f.sink->head(), 1u);
  EXPECT_EQ(f.sink->count(), 2048u);
  EXPECT_EQ(f.sink->sequence(), 2049u);
  const rex::LogCaptureSink::Snapshot snapshot = f.sink->Read();
  ASSERT_EQ(snapshot.lines.size(), 2048u);
  EXPECT_EQ(snapshot.lines.front().text, "line 2");
  EXPECT_EQ(snapshot.lines.back().text, "line 2049");
}

TEST(LogCaptureSink, StoresLevelLoggerAndTextWithoutLineEnds) {
  Fixture f;
  f.logger.warn("two ends\r\n\r\n");
  f.logger.error("\r\n");
  const std::string long_line(1000, 'x');
  f.logger.critical("{}", long_line);
  const auto lines = f.sink->Read().lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "two ends");
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  EXPECT_EQ(lines[0].logger, "core");
  // A message of line ends alone is kept as an empty line, not dropped.
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(lines[2].text, long_line);
}

TEST(LogCaptureSink, ConsoleReadsOnlyLinesItHasNotSeen) {
  Fixture f;
  std::vector<rex::CapturedLogLine> lines;
  f.logger.info("a");
  f.logger.info("b");
  std::uint64_t seen = rex::ReadLogCapture(*f.sink, 0, lines);
  EXPECT_EQ(seen, 2u);
  f.logger.info("c");
  seen = rex::ReadLogCapture(*f.sink, seen, lines);
  EXPECT_EQ(seen, 3u);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].text, "c");

  // A reader that fell behind by more than the ring gets what is still kept.
  for (int i = 0; i < 3000; ++i) {
    f.logger.info("n{}", i);
  }
  std::vector<rex::CapturedLogLine> late;
  seen = rex::ReadLogCapture(*f.sink, seen, late);
  EXPECT_EQ(seen, 3003u);
  ASSERT_EQ(late.size(), 2048u);
  // 3003 lines less the 2048 kept leaves 955 lost: a, b, c and n0 to n951.
  EXPECT_EQ(late.front().text, "n952");
}

}  // namespace
