// Log categories, the log file, category levels from the settings file and level changes.
#include "rex/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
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
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains("log.pipe not opened: No such device"));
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
