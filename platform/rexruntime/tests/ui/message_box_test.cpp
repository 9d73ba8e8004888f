#include <SDL2/SDL_error.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "display_connection.h"
#include "rex/logging.h"
#include "rex/ui/simple_message_box.h"
#include "test_display.h"

namespace rex {
namespace {

// How long a box may take to come and to go once asked to close: its own process connects to
// the display, which every test running at once shares.
constexpr auto kBoxTimeout = std::chrono::seconds(30);

// Ends the processes this one started: SDL shows its box from a child process and waits for
// it, so a box that never comes would keep the call waiting for good.
void EndChildProcesses() {
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) ::kill(child, SIGKILL);
  }
}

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

// The box shows its whole text: a NUL (quoted from a line of a file the player wrote) would end
// it there, and is shown as \0; bytes that are no UTF-8 as U+FFFD; lines wrap at 100 characters.
TEST(SimpleMessageBoxTest, TheBoxTextHoldsNoNulAndEndsWhereTheMessageEnds) {
  const struct {
    const char* what;
    std::string message;
    std::string text;
  } cases[] = {
      {"NUL bytes", std::string("line 1 \"t\0w\0_\0\": the game reads UTF-8.", 38),
       "line 1 \"t\\0w\\0_\\0\": the game reads UTF-8."},
      {"no UTF-8", "a \xFF\xC0\xAF b", "a \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD b"},
      {"a long line with a NUL",
       std::string(95, 'a') + std::string(" \0 ", 3) + std::string(10, 'b'),
       std::string(95, 'a') + " \\0\n" + std::string(10, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = MessageBoxText(c.message);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.find('\0'), std::string::npos);
  }
}

// What the box is shown with on the display: a start-up message with a long path and a quoted
// line of the settings file (the box shows each line of its text on one line) must fit a
// 1280-pixel screen, its OK button with it, and a quoted line that is no UTF-8 must not keep
// the box from coming.
TEST(SimpleMessageBoxTest, LongAndNonUtf8MessagesAreShownWithinA1280PixelScreen) {
  REX_REQUIRE_DISPLAY();
  unsetenv("REX_MESSAGE_BOX_LOG_ONLY");
  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"long",
       "Settings file /home/player/Games/SteamLibrary/steamapps/common/Tarnwell Recompilation "
       "2.0.14/tarnwell.toml, line 2 \"tw_skip_intro = menu_and_also_the_title_screen_please_and_"
       "some_more_words...\": Error while parsing value: could not determine value type. The game "
       "starts on its default settings; the file is left as it is. A path without blanks: "
       "/home/player/" +
           std::string(150, 'x') + "/tarnwell.toml"},
      {"no UTF-8",
       "Settings file tarnwell.toml, line 2 \"tw_skip_intro = \"m\xFF\xFEnu \xC0\xAF \xED\xA0\x80 "
       "\xE2\x82\": Encountered invalid utf-8 sequence."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With the process id: the same test in another process at once (the program run whole
    // beside its one-test runs) shows its box on the same display, and would close this one.
    const std::string caption =
        std::string("Message box test ") + c.what + " " + std::to_string(::getpid());
    // The box runs on this thread, as the game's run on its UI thread; another one measures it
    // once it is shown and closes it, waiting up to kBoxTimeout for it to come and go. The
    // connection is opened before the box is shown: the box's process is forked from this one.
    const auto deadline = std::chrono::steady_clock::now() + kBoxTimeout;
    std::string display_error;
    const auto display = test::DisplayConnection::Open(deadline, display_error);
    // Without it nothing would close the box.
    ASSERT_NE(display, nullptr) << "no connection of the test's own to the display: "
                                << display_error;
    const test::WindowQuery box{0, caption, true, true};
    int width = 0;
    bool shown = false;
    bool ended = false;
    std::atomic<bool> returned{false};
    std::thread watcher([&] {
      while (!returned) {
        // False once the time is up or the display did not answer by then.
        bool answered = std::chrono::steady_clock::now() < deadline;
        uint32_t window = 0;
        if (answered) {
          const std::optional<uint32_t> found = display->FindWindow(box, deadline, display_error);
          answered = found.has_value();
          window = found.value_or(0);
        }
        if (answered && window != 0 && !shown) {
          const std::optional<int> box_width =
              display->WindowWidth(window, deadline, display_error);
          answered = box_width.has_value();
          if (box_width.value_or(0) > 0) {
            shown = true;
            width = *box_width;
          }
        }
        if (!answered) {
          ended = true;
          EndChildProcesses();
          return;
        }
        if (shown && window != 0) display->SendCloseRequest(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const auto asked = std::chrono::steady_clock::now();
    ShowSimpleMessageBox(SimpleMessageBoxType::kWarning, c.message, caption);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    const std::string sdl_error = SDL_GetError();
    returned = true;
    watcher.join();
    EXPECT_TRUE(shown) << "no shown window titled \"" << caption << "\" "
                       << (ended ? "within 30 s; the box's process was ended"
                                 : "before the call returned")
                       << ", after " << took.count() << " ms (SDL: " << sdl_error
                       << "; display: " << (display_error.empty() ? "answered" : display_error)
                       << ")";
    EXPECT_FALSE(shown && ended) << "the box did not close within 30 s of being shown (display: "
                                 << (display_error.empty() ? "answered" : display_error) << ")";
    EXPECT_LE(width, 1280);
    EXPECT_LE(width, display->screen_width());
  }
}

}  // namespace
}  // namespace rex
