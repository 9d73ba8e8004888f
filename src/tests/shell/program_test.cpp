// Start-up, settings, folders and the three endings of the built game program.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "program_runner.h"

namespace fs = std::filesystem;
using shell_test::Contains;
using shell_test::InOrder;
using shell_test::Installation;
using shell_test::RunOptions;
using tw::guest::Region;

namespace {

constexpr char kBadXex[] = "this is not an executable";

RunOptions Options(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  // Keep the SDK's default user folder inside the test's own folders.
  options.unset_env = shell_test::kHostOverrideVariables;
  return options;
}

constexpr char kEuropeTitle[] = "Tarnwell Recompilation 2.0.14 | «Brassmoth»";
constexpr char kUsaTitle[] = "Tarnwell Recompilation (USA) 2.0.14 | «Brassmoth»";

// The whole banner line, whatever the build's date ("Oct  3 2026").
bool HasBanner(const std::string& log, const std::string& edition) {
  const std::regex banner("Tarnwell Recompilation 2\\.0\\.14" + edition +
                          " \\(build [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\\) - RexKit 0\\.10 "
                          "nightly - by «Brassmoth»$");
  for (const std::string& line : shell_test::LinesWith(log, "Tarnwell Recompilation")) {
    if (std::regex_search(line, banner)) {
      return true;
    }
  }
  return false;
}

class ProgramTest : public ::testing::Test {
 protected:
  Installation app_{TW_TARNWELL_EXE};
  fs::path xdg_ = app_.folder() / "xdg";

  RunOptions WithFolders(std::vector<std::string> args) {
    RunOptions options = Options(std::move(args));
    options.env["XDG_DATA_HOME"] = xdg_.string();
    return options;
  }
};

TEST_F(ProgramTest, StartupFailuresExitWithOne) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool bad_xex;
    const char* message;
  } cases[] = {
      {"unloadable executable", {}, true, "Failed to load XEX (game:\\default.xex): "},
      {"unknown GPU plug-in",
       {"--gpu_plugin=nosuch"},
       false,
       "Failed to load GPU plugin 'nosuch'. See log for details."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_.folder() / "logs");
    fs::remove_all(app_.folder() / "assets");
    if (c.bad_xex) {
      app_.WriteFile("assets/default.xex", kBadXex);
    } else {
      app_.WriteGameData(Region::kEurope);
    }
    const shell_test::RunResult result = shell_test::Run(app_, WithFolders(c.args));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(Contains(app_.ReadLog(), c.message)) << app_.ReadLog();
  }
}

TEST_F(ProgramTest, GameEndExitsWithTheLoopsCodeAfterAnOrderlyShutdown) {
  app_.WriteGameData(Region::kEurope);
  const shell_test::RunResult result =
      shell_test::Run(app_, WithFolders({"--guest_demo_frames=20", "--log_level=debug"}));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  const std::string log = app_.ReadLog();
  EXPECT_TRUE(InOrder(log, {"Tarnwell Recompilation 2.0.14 (build ", "tarnwell starting",
                            "  Game directory: " + (app_.folder() / "assets").string(),
                            "Stand-in game", "Execution complete"}));
  EXPECT_TRUE(HasBanner(log, "")) << log;
  EXPECT_FALSE(Contains(log, "hard-exiting"));
}

TEST_F(ProgramTest, ClosingTheWindowEndsAtOnceWithZero) {
  app_.WriteGameData(Region::kEurope);
  RunOptions options = WithFolders({"--guest_demo_frames=100000"});
  bool asked = false;
  options.while_running = [&](int pid) {
    // The build's title is set just before the runtime is constructed.
    asked = shell_test::RequestWindowClose(pid, kEuropeTitle);
    return asked;
  };
  const shell_test::RunResult result = shell_test::Run(app_, options);
  ASSERT_TRUE(asked) << app_.ReadLog();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(InOrder(app_.ReadLog(), {"Window closing, shutting down...",
                                       "Title terminated; hard-exiting process."}));
}

TEST_F(ProgramTest, SettingsPrecedenceIsCommandLineThenEnvironmentThenFile) {
  // The level decides which of the start-up lines reach the log.
  const std::string debug_line = "tarnwell starting";
  const std::string info_line = "Tarnwell Recompilation 2.0.14 (build ";
  const struct {
    const char* what;
    const char* file_level;
    const char* env_level;
    const char* arg_level;
    bool debug_logged;
    bool info_logged;
  } cases[] = {
      {"file alone", "warning", nullptr, nullptr, false, false},
      {"environment over file", "warning", "debug", nullptr, true, true},
      {"command line over environment", "warning", "debug", "info", false, true},
      {"command line over file", "debug", nullptr, "warning", false, false},
  };
  app_.WriteFile("assets/default.xex", kBadXex);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_.folder() / "logs");
    app_.WriteFile("tarnwell.toml", std::string("log_level = \"") + c.file_level + "\"\n");
    RunOptions options = WithFolders({});
    if (c.arg_level != nullptr) {
      options.args.push_back(std::string("--log_level=") + c.arg_level);
    }
    if (c.env_level != nullptr) {
      options.env["REX_LOG_LEVEL"] = c.env_level;
    }
    const shell_test::RunResult result = shell_test::Run(app_, options);
    EXPECT_EQ(result.exit_code, 1);
    const std::string log = app_.ReadLog();
    EXPECT_EQ(Contains(log, debug_line), c.debug_logged) << log;
    EXPECT_EQ(Contains(log, info_line), c.info_logged) << log;
    EXPECT_TRUE(Contains(log, "Failed to load XEX")) << log;
  }
}

// Problems found before the log file opens (the command line's, the settings file's) reach
// the file once each, in the order they were found, before the lines logged after it opened.
TEST_F(ProgramTest, BrokenSettingsFileIsNamedOnceInTheLogFile) {
  const struct {
    const char* what;
    const char* toml;  // null: tarnwell.toml is a folder
    std::vector<std::string> problems;
  } cases[] = {
      {"does not parse", "log_level = \"debug\"\nvsync = tru\n", {"tarnwell.toml: "}},
      {"rejected values",
       "rexcrt_heap_size_mb = 99999\nvideo_mode_refresh_rate = \"fast\"\nlog_level = \"loud\"\n",
       {"Setting rexcrt_heap_size_mb: value '99999' from the settings file is outside [1, 2048]",
        "Setting video_mode_refresh_rate: rejected value 'fast' from the settings file",
        "Unknown log level 'loud'"}},
      {"a folder", nullptr, {"tarnwell.toml is a folder, not a file"}},
  };
  app_.WriteFile("assets/default.xex", kBadXex);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_.folder() / "logs");
    fs::remove_all(app_.folder() / "tarnwell.toml");
    if (c.toml != nullptr) {
      app_.WriteFile("tarnwell.toml", c.toml);
    } else {
      fs::create_directories(app_.folder() / "tarnwell.toml");
    }
    const shell_test::RunResult result =
        shell_test::Run(app_, WithFolders({"--no_such_setting=1"}));
    EXPECT_EQ(result.exit_code, 1);
    const std::string log = app_.ReadLog();
    std::vector<std::string> order = {"Command line: unknown setting --no_such_setting"};
    for (const std::string& problem : c.problems) {
      EXPECT_EQ(shell_test::LinesWith(log, problem).size(), 1u) << problem << "\n" << log;
      order.push_back(problem);
    }
    order.push_back("Tarnwell Recompilation 2.0.14 (build ");
    EXPECT_TRUE(InOrder(log, order));
  }
}

TEST_F(ProgramTest, VerboseLogsEverythingOnlyWhenTheLevelIsExactlyInfo) {
  const struct {
    const char* level;
    bool debug_logged;
  } cases[] = {{"info", true}, {"warning", false}};
  app_.WriteFile("assets/default.xex", kBadXex);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    fs::remove_all(app_.folder() / "logs");
    shell_test::Run(app_,
                    WithFolders({"--log_verbose=true", std::string("--log_level=") + c.level}));
    EXPECT_EQ(Contains(app_.ReadLog(), "tarnwell starting"), c.debug_logged) << app_.ReadLog();
  }
}

TEST_F(ProgramTest, FolderDefaultsAndRootsFromTheFileHaveNoEffect) {
  app_.WriteFile("assets/default.xex", kBadXex);
  app_.WriteGameData(Region::kEurope, "elsewhere");
  app_.WriteFile("tarnwell.toml",
                 "log_level = \"debug\"\ngame_data_root = \"elsewhere\"\n"
                 "user_data_root = \"elsewhere\"\n");
  const shell_test::RunResult result = shell_test::Run(app_, WithFolders({}));
  // The bad executable in assets is the one taken: the file moved nothing.
  EXPECT_EQ(result.exit_code, 1);
  const std::string log = app_.ReadLog();
  EXPECT_TRUE(InOrder(log, {"Loaded config: tarnwell.toml",
                            "  Game directory: " + (app_.folder() / "assets").string(),
                            "  User data:      " + (app_.folder() / "userdata").string(),
                            "  Cache root:     " + (app_.folder() / "userdata" / "cache").string(),
                            "Failed to load XEX"}));
}

TEST_F(ProgramTest, CacheRootFromTheCommandLineStaysWhileUserDataMoves) {
  app_.WriteFile("assets/default.xex", kBadXex);
  const fs::path cache = app_.folder() / "my cache";
  app_.WriteFile(fs::path("xdg") / "tarnwell" / "cache" / "shaders" / "shareable" / "s.bin", "s");
  app_.WriteFile(fs::path("xdg") / "tarnwell" / "0123456789ABCDEF" / "profile", "p");
  const shell_test::RunResult result =
      shell_test::Run(app_, WithFolders({"--log_level=debug", "--cache_root=" + cache.string()}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(fs::exists(cache / "shaders" / "shareable" / "s.bin"));
  EXPECT_TRUE(fs::exists(app_.folder() / "userdata" / "0123456789ABCDEF" / "profile"));
  // The migration runs before the log file opens, so only the folders tell.
  const std::string log = app_.ReadLog();
  EXPECT_TRUE(InOrder(log, {"  User data:      " + (app_.folder() / "userdata").string(),
                            "  Cache root:     " + cache.string()}));
}

TEST_F(ProgramTest, GameDataInANonAsciiFolderUnderTheCLocale) {
  const fs::path data = app_.folder() / "Données du jeu ü";
  app_.WriteGameData(Region::kEurope, data.filename());
  RunOptions options = WithFolders({"--guest_demo_frames=5", "--game_data_root=" + data.string()});
  options.env["LC_ALL"] = "C";
  options.env["LANG"] = "C";
  const shell_test::RunResult result = shell_test::Run(app_, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << app_.ReadLog();
  EXPECT_TRUE(Contains(app_.ReadLog(), "Execution complete"));
}

TEST_F(ProgramTest, EmptyInstallVariableOpensTheWizard) {
  RunOptions options = WithFolders({});
  options.env["TW_INSTALL_ISO"] = "";
  bool asked = false;
  options.while_running = [&](int pid) {
    asked = shell_test::RequestWindowClose(pid, kEuropeTitle);
    return asked;
  };
  const shell_test::RunResult result = shell_test::Run(app_, options);
  ASSERT_TRUE(asked) << app_.ReadLog();
  EXPECT_EQ(result.exit_code, 0);
  const std::string log = app_.ReadLog();
  EXPECT_TRUE(
      InOrder(log, {"Tarnwell game data not found at " + (app_.folder() / "assets").string() +
                        "; launching the disc image installer.",
                    "Window closing, shutting down..."}));
  EXPECT_FALSE(Contains(log, "Installing game data from"));
}

TEST_F(ProgramTest, PresentGameDataIsNotInstalledAgain) {
  app_.WriteGameData(Region::kEurope);
  RunOptions options = WithFolders({"--guest_demo_frames=5"});
  options.env["TW_INSTALL_ISO"] = (app_.folder() / "no such image.iso").string();
  const shell_test::RunResult result = shell_test::Run(app_, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << app_.ReadLog();
  const std::string log = app_.ReadLog();
  EXPECT_FALSE(Contains(log, "Installing game data from")) << log;
  EXPECT_TRUE(Contains(log, "Execution complete")) << log;
}

TEST_F(ProgramTest, PositionalArgumentsAreIgnored) {
  app_.WriteGameData(Region::kEurope);
  const shell_test::RunResult result =
      shell_test::Run(app_, WithFolders({"--guest_demo_frames=5", "extra", "more"}));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << app_.ReadLog();
  EXPECT_TRUE(Contains(app_.ReadLog(), "Execution complete"));
}

TEST(UsaProgram, StartsWithItsOwnTitleAndBanner) {
  Installation app(TW_TARNWELL_USA_EXE);
  app.WriteGameData(Region::kUsa);
  RunOptions options = Options({"--guest_demo_frames=100000"});
  options.env["XDG_DATA_HOME"] = (app.folder() / "xdg").string();
  bool titled = false;
  options.while_running = [&](int pid) {
    // The build's title replaces the SDK's once the paths are final.
    titled = shell_test::RequestWindowClose(pid, kUsaTitle);
    return titled;
  };
  const shell_test::RunResult result = shell_test::Run(app, options);
  EXPECT_TRUE(titled);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(HasBanner(app.ReadLog(), " USA")) << app.ReadLog();
}

}  // namespace
