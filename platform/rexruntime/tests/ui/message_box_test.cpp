#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstdlib>
#include <sstream>

#include "rex/logging.h"
#include "rex/ui/simple_message_box.h"

namespace rex {
namespace {

TEST(SimpleMessageBoxTest, LogOnlyModeLogsTheTextInsteadOfBlocking) {
  // Sinks stay with the loggers for the process, so the stream must too.
  static std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  sink->set_pattern("%l %v");
  AddSink(sink);
  setenv("REX_MESSAGE_BOX_LOG_ONLY", "1", 1);
  ShowSimpleMessageBox(2, "--game_data_root was not provided.");
  ShowSimpleMessageBox(SimpleMessageBoxType::kWarning, "careful");
  ShowSimpleMessageBox(SimpleMessageBoxType::kError, "GPU lost", "Tarnwell Recompilation");
  unsetenv("REX_MESSAGE_BOX_LOG_ONLY");
  FlushLogging();
  EXPECT_NE(captured.str().find("error Message box: --game_data_root was not provided."),
            std::string::npos)
      << captured.str();
  EXPECT_NE(captured.str().find("warning Message box: careful"), std::string::npos);
  EXPECT_NE(captured.str().find("error Message box (Tarnwell Recompilation): GPU lost"),
            std::string::npos)
      << "a caption of the caller's is named in the line";
}

}  // namespace
}  // namespace rex
