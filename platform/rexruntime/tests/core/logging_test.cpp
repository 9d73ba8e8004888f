// Log categories, the log file, category levels from the settings file and level changes.
#include "rex/logging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "log_capture.h"
#include "rex/cvar.h"

namespace {

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rex_log_" + std::to_string(::getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    rex::test::LogCapture::Get().Clear();
  }
  void TearDown() override {
    rex::InitLogging(rex::BuildLogConfig(nullptr, "info", {}));
    std::filesystem::remove_all(dir_);
  }

  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(LoggingTest, CategoriesAreStableAndUnknownIdsHaveNoLogger) {
  rex::LogCategoryId core = rex::RegisterLogCategory("core");
  EXPECT_EQ(rex::RegisterLogCategory("core"), core);
  EXPECT_NE(rex::RegisterLogCategory("cpu"), core);
  ASSERT_NE(rex::GetLoggerRaw(core), nullptr);
  EXPECT_EQ(rex::GetLoggerRaw(core)->name(), "core");
  EXPECT_EQ(rex::GetLoggerRaw(4000), nullptr);
  EXPECT_NE(rex::GetLogger(), nullptr);
}

TEST_F(LoggingTest, LogFileInTheLogsFolderGetsEveryCategory) {
  rex::LogConfig config = rex::BuildLogConfig(nullptr, "info", {});
  config.app_name = "tarnwell";
  config.log_dir = (dir_ / "logs").string();
  ASSERT_TRUE(rex::InitLogging(config));
  rex::GetLoggerRaw(rex::RegisterLogCategory("core"))->info("Execution complete");
  rex::GetLoggerRaw(rex::RegisterLogCategory("cpu"))->debug("not at info");
  rex::FlushLogging();
  std::string text = ReadAll(dir_ / "logs" / "tarnwell.log");
  EXPECT_NE(text.find("[core] [info] Execution complete"), std::string::npos) << text;
  EXPECT_EQ(text.find("not at info"), std::string::npos);

  rex::LogConfig bad = rex::BuildLogConfig((dir_ / "logs").c_str(), "info", {});
  EXPECT_FALSE(rex::InitLogging(bad));  // a folder cannot be the log file
}

// A line with a NUL (quoted from a file the player wrote) reaches the log file and the console
// whole, the NUL written \0: a reader of either would stop at it.
TEST_F(LoggingTest, ALineWithANulIsWrittenWholeWithTheNulEscaped) {
  rex::LogConfig config = rex::BuildLogConfig(nullptr, "info", {});
  config.app_name = "tarnwell";
  config.log_dir = (dir_ / "logs").string();
  ASSERT_TRUE(rex::InitLogging(config));
  ::testing::internal::CaptureStderr();
  rex::GetLoggerRaw(rex::RegisterLogCategory("core"))
      ->warn("{}", std::string_view("line 1 \"t\0w\0\": the game reads UTF-8", 35));
  rex::FlushLogging();
  const std::string console = ::testing::internal::GetCapturedStderr();
  const std::string file = ReadAll(dir_ / "logs" / "tarnwell.log");
  for (const std::string& text : {console, file}) {
    EXPECT_NE(text.find("[warning] line 1 \"t\\0w\\0\": the game reads UTF-8\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find('\0'), std::string::npos);
  }
}

TEST_F(LoggingTest, CategoryLevelsFromTheSettingsFile) {
  auto path = dir_ / "tarnwell.toml";
  std::ofstream(path) << "[log_levels]\ncpu = \"error\"\ncore = \"trace\"\n";
  auto levels = rex::ParseCategoryLevelsFromConfig(path);
  EXPECT_EQ(levels, (std::map<std::string, std::string>{{"core", "trace"}, {"cpu", "error"}}));
  ASSERT_TRUE(rex::InitLogging(rex::BuildLogConfig(nullptr, "info", levels)));
  EXPECT_EQ(rex::GetLoggerRaw(rex::RegisterLogCategory("cpu"))->level(), spdlog::level::err);
  EXPECT_EQ(rex::GetLoggerRaw(rex::RegisterLogCategory("core"))->level(), spdlog::level::trace);
  EXPECT_EQ(rex::GetLoggerRaw(rex::RegisterLogCategory("kernel"))->level(), spdlog::level::info);
  EXPECT_TRUE(rex::ParseCategoryLevelsFromConfig(dir_ / "missing.toml").empty());
}

// A category level that is no text, or no level, is named; the category logs at log_level's.
TEST_F(LoggingTest, CategoryLevelsThatAreNoLevelAreNamed) {
  auto path = dir_ / "tarnwell.toml";
  std::ofstream(path) << "[log_levels]\ncpu = \"loud\"\ncore = 5\nkernel = [\"debug\"]\n";
  auto levels = rex::ParseCategoryLevelsFromConfig(path);
  EXPECT_EQ(levels, (std::map<std::string, std::string>{{"cpu", "loud"}}));
  ASSERT_TRUE(rex::InitLogging(rex::BuildLogConfig(nullptr, "warn", levels)));
  EXPECT_EQ(rex::GetLoggerRaw(rex::RegisterLogCategory("cpu"))->level(), spdlog::level::warn);
  for (const char* warning :
       {"the log level of category core in [log_levels] is 5, not text; ignored",
        "the log level of category kernel in [log_levels] is [ 'debug' ], not text; ignored",
        "Unknown log level 'loud' of the log category cpu; it logs at the level of log_level"}) {
    EXPECT_TRUE(rex::test::LogCapture::Get().Contains(warning)) << warning;
  }
}

// A pipe that nobody reads is no log file; opening it would hold the start until a reader came.
TEST_F(LoggingTest, APipeNobodyReadsIsNotOpenedAsTheLogFile) {
  const std::filesystem::path pipe = dir_ / "log.pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_FALSE(rex::InitLogging(rex::BuildLogConfig(pipe.c_str(), "info", {})));
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "log.pipe not opened: it is a pipe that nothing reads, or a device that is not there"));
}

// The app's own log moves the earlier runs' logs aside, each to the next name up to the first
// free one, and drops the oldest only when none is free; nothing is replaced on the way. When the
// oldest cannot be dropped, nothing moves, the earlier log is left whole and the new run writes a
// name of its own.
TEST_F(LoggingTest, EarlierRunsLogsMoveAsideAndNoneIsReplaced) {
  const std::string kFolder = "<folder>";
  const struct {
    const char* what;
    std::map<std::string, std::string> before;  // name in logs/ -> text, or kFolder
    std::map<std::string, std::string> after;   // "new" is this run's log
  } cases[] = {
      {"a gap",
       {{"tarnwell.log", "0"}, {"tarnwell.1.log", "1"}, {"tarnwell.3.log", "3"}},
       {{"tarnwell.log", "new"},
        {"tarnwell.1.log", "0"},
        {"tarnwell.2.log", "1"},
        {"tarnwell.3.log", "3"}}},
      {"every name taken",
       {{"tarnwell.log", "0"},
        {"tarnwell.1.log", "1"},
        {"tarnwell.2.log", "2"},
        {"tarnwell.3.log", "3"}},
       {{"tarnwell.log", "new"},
        {"tarnwell.1.log", "0"},
        {"tarnwell.2.log", "1"},
        {"tarnwell.3.log", "2"}}},
      {"an oldest that cannot be dropped",
       {{"tarnwell.log", "0"},
        {"tarnwell.1.log", "1"},
        {"tarnwell.2.log", "2"},
        {"tarnwell.3.log", kFolder}},
       {{"tarnwell.log", "0"},
        {"tarnwell.1.log", "1"},
        {"tarnwell.2.log", "2"},
        {"tarnwell.3.log", kFolder},
        {"tarnwell-2.log", "new"}}},
  };
  const std::filesystem::path logs = dir_ / "logs";
  rex::LogConfig config = rex::BuildLogConfig(nullptr, "info", {});
  config.app_name = "tarnwell";
  config.log_dir = logs.string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);
    for (const auto& [name, text] : c.before) {
      if (text == kFolder) {
        std::filesystem::create_directories(logs / name);
        std::ofstream(logs / name / "inside") << "x";
      } else {
        std::ofstream(logs / name) << text;
      }
    }
    rex::test::LogCapture::Get().Clear();
    ASSERT_TRUE(rex::InitLogging(config));
    rex::GetLoggerRaw(rex::RegisterLogCategory("core"))->info("new");
    rex::FlushLogging();
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      const std::string name = entry.path().filename().string();
      const std::string text = entry.is_directory() ? kFolder : ReadAll(entry.path());
      after[name] = text.find("[info] new") != std::string::npos ? "new" : text;
    }
    EXPECT_EQ(after, c.after);
    if (c.after.count("tarnwell-2.log") != 0) {
      const std::string own = ReadAll(logs / "tarnwell-2.log");
      EXPECT_NE(own.find("The oldest kept log " + (logs / "tarnwell.3.log").string() +
                         " cannot be dropped: "),
                std::string::npos)
          << own;
      EXPECT_NE(
          own.find((logs / "tarnwell.log").string() + " is left as it is; this run logs into " +
                   (logs / "tarnwell-2.log").string()),
          std::string::npos)
          << own;
    }
  }
}

// A running game's log (one it holds locked) stays whole and its own. The app's own log moves
// aside with the earlier runs' while the game goes on writing it there, and is never the one
// dropped; a log file of the settings that another game writes is left to it. Either way the new
// run writes a free name beside it, and none of those is replaced.
TEST_F(LoggingTest, ARunningGamesLogStaysWholeAndItsOwn) {
  const std::filesystem::path logs = dir_ / "logs";
  std::filesystem::create_directories(logs);
  const auto hold = [](const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_SH), 0);
    EXPECT_EQ(::write(fd, "the other game\n", 15), 15);
    return fd;
  };
  const auto log_line = [](const std::string& text) {
    rex::GetLoggerRaw(rex::RegisterLogCategory("core"))->info("{}", text);
    rex::FlushLogging();
  };

  const int other_game = hold(logs / "tarnwell.log");
  rex::LogConfig own = rex::BuildLogConfig(nullptr, "info", {});
  own.app_name = "tarnwell";
  own.log_dir = logs.string();
  for (int run = 1; run <= 3; ++run) {
    ASSERT_TRUE(rex::InitLogging(own));
    log_line("run " + std::to_string(run));
    ASSERT_EQ(::write(other_game, "still its own\n", 14), 14);
  }
  EXPECT_EQ(ReadAll(logs / "tarnwell.3.log"),
            "the other game\nstill its own\nstill its own\nstill its own\n");
  EXPECT_NE(ReadAll(logs / "tarnwell.log").find("run 3"), std::string::npos);
  // Every name is taken and the oldest is the running game's: nothing moves.
  ASSERT_TRUE(rex::InitLogging(own));
  log_line("run 4");
  const std::string fourth = ReadAll(logs / "tarnwell-2.log");
  EXPECT_NE(fourth.find("run 4"), std::string::npos) << fourth;
  EXPECT_NE(fourth.find("The oldest kept log " + (logs / "tarnwell.3.log").string() +
                        " is still written by a running game"),
            std::string::npos)
      << fourth;
  EXPECT_NE(ReadAll(logs / "tarnwell.log").find("run 3"), std::string::npos);
  ::close(other_game);

  const std::filesystem::path mine = logs / "mine.txt";
  const int other_with_mine = hold(mine);
  for (int run = 2; run <= 3; ++run) {
    const std::filesystem::path expected = logs / ("mine-" + std::to_string(run) + ".txt");
    ASSERT_TRUE(rex::InitLogging(rex::BuildLogConfig(mine.c_str(), "info", {})));
    log_line("mine " + std::to_string(run));
    const std::string text = ReadAll(expected);
    EXPECT_NE(text.find("mine " + std::to_string(run)), std::string::npos) << text;
    EXPECT_NE(text.find(mine.string() + " is the log of another running game; this run logs into " +
                        expected.string()),
              std::string::npos)
        << text;
  }
  ::close(other_with_mine);
  EXPECT_EQ(ReadAll(mine), "the other game\n");
  // The log this process writes itself is no other game's: it is opened again in place.
  const std::filesystem::path again = logs / "again.log";
  ASSERT_TRUE(rex::InitLogging(rex::BuildLogConfig(again.c_str(), "info", {})));
  ASSERT_TRUE(rex::InitLogging(rex::BuildLogConfig(again.c_str(), "info", {})));
  EXPECT_FALSE(std::filesystem::exists(logs / "again-2.log"));
}

// A log that stops taking lines (a full disk) is named once on the console, with the cause; the
// game goes on.
TEST_F(LoggingTest, AWriteErrorOfTheLogIsToldOnceOnTheConsole) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rex::InitLogging(rex::BuildLogConfig("/dev/full", "info", {})));
  for (int i = 0; i < 3; ++i)
    rex::GetLoggerRaw(rex::RegisterLogCategory("core"))->info("line {}", i);
  rex::FlushLogging();
  const std::string console = ::testing::internal::GetCapturedStderr();
  const std::string report =
      "Log file /dev/full cannot be written: the disk is full; lines that do not reach it are lost";
  size_t count = 0;
  for (size_t at = console.find(report); at != std::string::npos;
       at = console.find(report, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << console;
  EXPECT_NE(console.find("line 2"), std::string::npos) << console;
}

TEST_F(LoggingTest, LevelFollowsLogLevelAndVerboseSettings) {
  rex::RegisterLogLevelCallback();
  spdlog::logger* core = rex::GetLoggerRaw(rex::RegisterLogCategory("core"));
  ASSERT_TRUE(rex::cvar::SetFlagByName("log_level", "error"));
  EXPECT_EQ(core->level(), spdlog::level::err);
  ASSERT_TRUE(rex::cvar::SetFlagByName("log_level", "info"));
  ASSERT_TRUE(rex::cvar::SetFlagByName("log_verbose", "true"));
  EXPECT_EQ(core->level(), spdlog::level::trace);
  ASSERT_TRUE(rex::cvar::SetFlagByName("log_level", "Info"));  // not exactly "info": unknown
  EXPECT_EQ(core->level(), spdlog::level::trace);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains("Unknown log level 'Info'"));
  rex::cvar::SetFlagByName("log_verbose", "false");
  rex::cvar::SetFlagByName("log_level", "info");
  EXPECT_EQ(core->level(), spdlog::level::info);
}

}  // namespace
