// Start-up, settings, folders and the three endings of the built game program.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "disc_image_writer.h"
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

// A run of the program with what it wrote on the console (stderr) and in its log.
struct ToldRun {
  shell_test::RunResult result;
  std::string console;
  std::string log;
};

ToldRun RunAndRead(const Installation& app, const RunOptions& options) {
  ::testing::internal::CaptureStderr();
  const shell_test::RunResult result = shell_test::Run(app, options);
  std::string console = ::testing::internal::GetCapturedStderr();
  return {result, std::move(console), app.ReadLog()};
}

// `told` is one line of the log, and one of the console.
void ExpectToldOnce(const ToldRun& run, const std::string& told) {
  EXPECT_EQ(shell_test::LinesWith(run.log, told).size(), 1u) << told << "\n" << run.log;
  EXPECT_EQ(shell_test::LinesWith(run.console, told).size(), 1u) << told << "\n" << run.console;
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
  // The USA stand-in whose entry point header has another key: an XEX2 of the USA disc's size
  // that names no entry point.
  std::vector<uint8_t> no_entry_point = tw::guest::BuildStandinXex(Region::kUsa);
  ASSERT_EQ(no_entry_point[26], (tw::guest::kXexEntryPointKey >> 8) & 0xFF);
  no_entry_point[26] ^= 0x02;
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string xex;  // default.xex's bytes; empty: the European game data
    std::string message;
    bool settings_loop = false;
  } cases[] = {
      {"unloadable executable", {}, kBadXex, "Failed to load XEX (game:\\default.xex): "},
      // The damage is named, not the release its size would tell.
      {"an executable naming no entry point",
       {},
       std::string(no_entry_point.begin(), no_entry_point.end()),
       "XEX game:\\default.xex: no entry point header"},
      {"unknown GPU plug-in",
       {"--gpu_plugin=nosuch"},
       "",
       "Failed to load GPU plugin 'nosuch'. See log for details."},
      // Starting on defaults would drop the player's settings without a word.
      {"a settings file that cannot be looked at",
       {},
       "",
       "Message box: Failed to query config " + (app_.folder() / "tarnwell.toml").string() +
           ": its path goes round in a loop of links",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_.folder() / "logs");
    fs::remove_all(app_.folder() / "assets");
    fs::remove(app_.folder() / "tarnwell.toml");
    if (c.settings_loop) {
      fs::create_symlink(app_.folder() / "tarnwell.toml", app_.folder() / "tarnwell.toml");
    }
    if (!c.xex.empty()) {
      app_.WriteFile("assets/default.xex", c.xex);
    } else {
      app_.WriteGameData(Region::kEurope);
    }
    const shell_test::RunResult result = shell_test::Run(app_, WithFolders(c.args));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(Contains(app_.ReadLog(), c.message)) << app_.ReadLog();
  }
}

// Game data of the other release, or of neither, is named in a box and the log before anything
// of the game starts, and the start ends with 1; the launch, which could only fail without a
// word of why, is never reached.
TEST(ProgramReleaseTest, GameDataOfAnotherReleaseIsNamedBeforeTheGameStarts) {
  // The European stand-in naming an entry point that neither release's module has.
  std::vector<uint8_t> neither = tw::guest::BuildStandinXex(Region::kEurope);
  ASSERT_EQ(neither[27], tw::guest::kXexEntryPointKey & 0xFF);
  neither[31] ^= 0x04;
  const struct {
    const char* what;
    const char* program;
    std::function<void(Installation&)> write;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"USA data for tarnwell",
       TW_TARNWELL_EXE,
       [](Installation& app) { app.WriteGameData(Region::kUsa); },
       {},
       "The game data in assets is from the USA disc; start tarnwell_usa"},
      {"European data for tarnwell_usa",
       TW_TARNWELL_USA_EXE,
       [](Installation& app) { app.WriteGameData(Region::kEurope); },
       {},
       "The game data in assets is from the European disc; start tarnwell"},
      {"data of neither release",
       TW_TARNWELL_EXE,
       [&](Installation& app) {
         app.WriteFile("assets/default.xex", std::string(neither.begin(), neither.end()));
       },
       {},
       "The game data in assets is from neither the European nor the USA disc (tarnwell runs "
       "the European disc)"},
      // A folder of the player's choice is named as given.
      {"USA data in another folder for tarnwell",
       TW_TARNWELL_EXE,
       [](Installation& app) { app.WriteGameData(Region::kUsa, "discs/usa"); },
       {"--game_data_root=discs/usa"},
       "The game data in discs/usa is from the USA disc; start tarnwell_usa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation app(c.program);
    c.write(app);
    RunOptions options = Options(c.args);
    options.args.push_back("--guest_demo_frames=5");
    options.env["XDG_DATA_HOME"] = (app.folder() / "xdg").string();
    const shell_test::RunResult result = shell_test::Run(app, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    const std::string log = app.ReadLog();
    EXPECT_EQ(shell_test::LinesWith(log, "[error] " + c.message).size(), 1u) << log;
    EXPECT_EQ(shell_test::LinesWith(log, "Message box: " + c.message).size(), 1u) << log;
    EXPECT_FALSE(Contains(log, "Failed to launch module")) << log;
    EXPECT_FALSE(Contains(log, "Stand-in game")) << log;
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
  options.while_running = [&](shell_test::RunningProgram& program) {
    // The build's title is set just before the runtime is constructed.
    asked = program.RequestWindowClose(kEuropeTitle);
    return asked;
  };
  const shell_test::RunResult result = shell_test::Run(app_, options);
  ASSERT_TRUE(asked) << "no window titled \"" << kEuropeTitle << "\" while the game ran";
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

// Problems found before the log file opens (the command line's, the settings file's values')
// reach the file once each, in the order they were found, before the lines logged after it
// opened; a refused command-line value is told once the settings file is applied, with the value
// that stays, and words that no setting takes are named.
TEST_F(ProgramTest, RejectedSettingsAreNamedOnceInTheLogFile) {
  app_.WriteFile("assets/default.xex", kBadXex);
  app_.WriteFile("tarnwell.toml",
                 "rexcrt_heap_size_mb = 99999\ntw_60fps = \"maybe\"\n"
                 "tw_title_block = \"0x83D7F688z\"\nvideo_mode_refresh_rate = \"fast\"\n"
                 "log_level = \"loud\"\ntw_title_state_log = true\ntw_native_scale = 9\n");
  const shell_test::RunResult result = shell_test::Run(
      app_, WithFolders({"--no_such_setting=1", "--tw_60fps", "off", "--tw_title_state_log",
                         "False", "stray", "--video_mode_refresh_rate=0"}));
  EXPECT_EQ(result.exit_code, 1);
  const std::string log = app_.ReadLog();
  // The settings file's values are applied in the order the file has them.
  const std::vector<std::string> problems = {
      "Command line: unknown setting --no_such_setting; ignored",
      "Command line: 'stray' is taken by no setting; ignored",
      "Setting rexcrt_heap_size_mb: rejected value '99999' from the settings file (outside [1, "
      "2048]); keeping '256'",
      "Setting tw_60fps: rejected value 'maybe' from the settings file (not one of true, false, "
      "yes, no, 1, 0); keeping 'true'",
      "Setting tw_title_block: rejected value '0x83D7F688z' from the settings file (not a 32-bit "
      "whole number, decimal or 0x hexadecimal); keeping '-2082998648'",
      "Setting video_mode_refresh_rate: rejected value 'fast' from the settings file (not a "
      "number)",
      "Setting tw_native_scale: rejected value '9' from the settings file (outside [1, 4]); "
      "keeping '1'",
      "Setting tw_60fps: rejected value 'off' from the command line (not one of true, false, yes, "
      "no, 1, 0); keeping 'true'",
      // The settings file's value stays, and the refusal says so.
      "Setting tw_title_state_log: rejected value 'False' from the command line (not one of true, "
      "false, yes, no, 1, 0); keeping 'true'",
      "Setting video_mode_refresh_rate: rejected value '0' from the command line (outside [24, "
      "240]); keeping '60.000000'",
      "Unknown log level 'loud'"};
  std::vector<std::string> order;
  for (const std::string& problem : problems) {
    EXPECT_EQ(shell_test::LinesWith(log, problem).size(), 1u) << problem << "\n" << log;
    order.push_back(problem);
  }
  order.push_back("Tarnwell Recompilation 2.0.14 (build ");
  EXPECT_TRUE(InOrder(log, order));
}

// The bytes of `text` in UTF-16 of either byte order, with or without the byte order mark, as
// an editor saves "Unicode" text.
std::string Utf16Bytes(std::u16string_view text, bool big_endian, bool mark) {
  std::u16string units(text);
  if (mark) units.insert(units.begin(), u'\uFEFF');
  std::string bytes;
  for (const char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

// A settings file of which nothing can be used: a warning box (which the test's runs log instead
// of showing) and the log name the file, the line and what is wrong there; the game starts on
// its defaults and the file stays as the player wrote it. Neither text holds a NUL nor ends
// before its end: a file saved as UTF-16 is named as such, and a NUL quoted from a line is
// written \0.
TEST_F(ProgramTest, AnUnusableSettingsFileIsNamedInAWarningBoxAndTheGameStartsOnDefaults) {
  const std::string file = (app_.folder() / "tarnwell.toml").string();
  const std::string starts_on_defaults =
      ". The game starts on its default settings; the file is left as it is.";
  std::string deep_key = "a";
  for (int i = 0; i < 100000; ++i) deep_key += ".a";
  const std::u16string_view unicode = u"log_level = \"debug\"\n# Ігри\ntw_skip_intro = \"menu\"\n";
  const std::string utf16 =
      "Settings file " + file + " is saved as UTF-16; the game reads UTF-8" + starts_on_defaults;
  const struct {
    const char* what;
    std::string toml;  // empty: `make` puts something else in its place
    std::string problem;
    std::function<void()> make = nullptr;
  } cases[] = {
      {"a bare word as a value", "log_level = \"debug\"\ntw_skip_intro = menu\n",
       "Settings file " + file + ", line 2 \"tw_skip_intro = menu\": Error while parsing value"},
      {"an unfinished text", "log_level = \"debug\"\n\n  vsync = \"tru  \n",
       "Settings file " + file + ", line 3 \"vsync = \"tru\": Error while parsing string"},
      // The parser would run out of stack on it.
      {"a key 100,000 levels deep", "log_level = \"debug\"\n" + deep_key + " = 1\n",
       "Settings file " + file +
           ", line 2 \"a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a."
           "a.a.a.a.a.a.a.a.a.a.a.a.a....\": keys nest deeper than 256 levels"},
      {"a folder", "", "Settings file " + file + " is a folder, not a file" + starts_on_defaults,
       [&] { fs::create_directories(file); }},
      // Reading it would wait for a writer for good.
      {"a pipe", "", "Settings file " + file + " is not a regular file" + starts_on_defaults,
       [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }},
      {"UTF-16, little-endian with its mark", Utf16Bytes(unicode, false, true), utf16},
      {"UTF-16, big-endian with its mark", Utf16Bytes(unicode, true, true), utf16},
      {"UTF-16, little-endian without a mark", Utf16Bytes(unicode, false, false), utf16},
      {"UTF-16, big-endian without a mark", Utf16Bytes(unicode, true, false), utf16},
      {"a NUL in a line", std::string("log_level = \"debug\"\nname = \"x\0y\" # end\n", 39),
       "Settings file " + file +
           ", line 2 \"name = \"x\\0y\" # end\": Error while parsing string: unescaped control "
           "characters other than TAB (U+0009) are explicitly prohibited" +
           starts_on_defaults},
  };
  app_.WriteGameData(Region::kEurope);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_.folder() / "logs");
    fs::remove_all(file);
    if (c.make) {
      c.make();
    } else {
      app_.WriteFile("tarnwell.toml", c.toml);
    }
    const shell_test::RunResult result =
        shell_test::Run(app_, WithFolders({"--guest_demo_frames=5"}));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    const std::string log = app_.ReadLog();
    EXPECT_EQ(log.find('\0'), std::string::npos);
    const std::vector<std::string> told = shell_test::LinesWith(log, c.problem);
    ASSERT_EQ(told.size(), 2u) << log;  // the warning, and the box
    EXPECT_EQ(shell_test::LinesWith(log, "Message box: " + c.problem).size(), 1u) << log;
    for (const std::string& line : told) {
      EXPECT_TRUE(Contains(line, "[warning] ")) << line;
      EXPECT_TRUE(Contains(line, starts_on_defaults)) << line;
    }
    EXPECT_FALSE(Contains(log, "tarnwell starting")) << "the file's log level held";
    EXPECT_TRUE(Contains(log, "Execution complete")) << log;
    if (!c.make) {
      std::ifstream in(file, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.toml);
    }
  }
}

// Pipes that nobody reads where the program writes its log and its per-frame CSV: opening one for
// writing would wait for a reader, and the game would never start. It runs without them.
TEST_F(ProgramTest, PipesNobodyReadsDoNotHoldTheStart) {
  app_.WriteGameData(Region::kEurope);
  fs::create_directories(app_.folder() / "logs");
  for (const char* pipe : {"logs/tarnwell.log", "perf.csv", "other.log"}) {
    ASSERT_EQ(mkfifo((app_.folder() / pipe).c_str(), 0644), 0) << pipe;
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"the log of the logs folder", {}},
      {"the log and the CSV the settings name",
       {"--log_file=other.log", "--perf_log_csv=perf.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("--guest_demo_frames=5");
    const shell_test::RunResult result = shell_test::Run(app_, WithFolders(args));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
  }
}

// A log file of the settings that cannot be written: the log goes to the log folder's file, which
// says why first, instead of nowhere (the program has no console on Windows).
TEST_F(ProgramTest, ALogFileThatCannotBeWrittenLeavesTheLogInTheLogFolder) {
  app_.WriteGameData(Region::kEurope);
  const fs::path folder = app_.folder() / "a folder";
  fs::create_directories(folder);
  const shell_test::RunResult result = shell_test::Run(
      app_, WithFolders({"--guest_demo_frames=5", "--log_file=" + folder.string()}));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(InOrder(app_.ReadLog(),
                      {"Log file " + folder.string() + " not opened: it is a folder, not a file",
                       "Execution complete"}))
      << app_.ReadLog();
}

// Every start keeps the logs of the runs before it, the last one as tarnwell.1.log, up to
// tarnwell.3.log: a run that ends in a relaunch, as an install through the wizard does, leaves
// its log behind. The running one stays the newest of the tarnwell*.log files.
TEST_F(ProgramTest, EachStartKeepsTheLogsOfTheRunsBefore) {
  app_.WriteFile("assets/default.xex", kBadXex);
  const fs::path logs = app_.folder() / "logs";
  for (int run = 1; run <= 5; ++run) {
    EXPECT_EQ(
        shell_test::Run(app_, WithFolders({"--marker_of_run_" + std::to_string(run)})).exit_code,
        1);
  }
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const struct {
    const char* name;
    int run;
  } kept[] = {
      {"tarnwell.log", 5}, {"tarnwell.1.log", 4}, {"tarnwell.2.log", 3}, {"tarnwell.3.log", 2}};
  for (const auto& k : kept) {
    SCOPED_TRACE(k.name);
    const std::string text = read(logs / k.name);
    for (int run = 1; run <= 5; ++run) {
      EXPECT_EQ(Contains(text, "unknown setting --marker_of_run_" + std::to_string(run)),
                run == k.run)
          << run;
    }
    EXPECT_TRUE(Contains(text, "Failed to load XEX"));
    if (k.run != 5) {
      EXPECT_LT(fs::last_write_time(logs / k.name), fs::last_write_time(logs / "tarnwell.log"));
    }
  }
  EXPECT_FALSE(fs::exists(logs / "tarnwell.4.log"));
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

// Roots written in the settings file move no folder; each that names another folder than the
// one in use is told once, with where to give it. The launcher's "./assets" is the folder in use.
TEST_F(ProgramTest, FolderDefaultsAndRootsFromTheFileHaveNoEffectAndAreTold) {
  app_.WriteFile("assets/default.xex", kBadXex);
  app_.WriteGameData(Region::kEurope, "elsewhere");
  app_.WriteFile("tarnwell.toml",
                 "log_level = \"debug\"\ngame_data_root = \"elsewhere\"\n"
                 "user_data_root = \"elsewhere\"\ncache_root = \"./userdata/cache\"\n");
  const shell_test::RunResult result = shell_test::Run(app_, WithFolders({}));
  // The bad executable in assets is the one taken: the file moved nothing.
  EXPECT_EQ(result.exit_code, 1);
  const std::string log = app_.ReadLog();
  EXPECT_TRUE(InOrder(log, {"Loaded config: tarnwell.toml",
                            "  Game directory: " + (app_.folder() / "assets").string(),
                            "  User data:      " + (app_.folder() / "userdata").string(),
                            "  Cache root:     " + (app_.folder() / "userdata" / "cache").string(),
                            "Failed to load XEX"}));
  for (const std::string name : {"game_data_root", "user_data_root"}) {
    std::string variable = "REX_" + name;
    std::transform(variable.begin(), variable.end(), variable.begin(), ::toupper);
    EXPECT_EQ(shell_test::LinesWith(
                  log, "Setting " + name +
                           " = 'elsewhere' in tarnwell.toml has no effect: the folders are chosen "
                           "before the settings file is read. Give it on the command line (--" +
                           name + "=<folder>) or in the environment (" + variable + ")")
                  .size(),
              1u)
        << log;
  }
  EXPECT_EQ(shell_test::LinesWith(log, "has no effect").size(), 2u) << log;

  // The launcher's start gives the root on the command line, and the file's is not told.
  fs::remove_all(app_.folder() / "logs");
  shell_test::Run(app_, WithFolders({"--game_data_root", "assets"}));
  EXPECT_EQ(shell_test::LinesWith(app_.ReadLog(), "Setting game_data_root").size(), 0u);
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
  options.while_running = [&](shell_test::RunningProgram& program) {
    asked = program.RequestWindowClose(kEuropeTitle);
    return asked;
  };
  const shell_test::RunResult result = shell_test::Run(app_, options);
  ASSERT_TRUE(asked) << "no window titled \"" << kEuropeTitle << "\" while the wizard ran";
  EXPECT_EQ(result.exit_code, 0);
  const std::string log = app_.ReadLog();
  EXPECT_TRUE(
      InOrder(log, {"Tarnwell game data not found at " + (app_.folder() / "assets").string() +
                        "; launching the disc image installer.",
                    "Window closing, shutting down..."}));
  EXPECT_FALSE(Contains(log, "Installing game data from"));
}

// A run killed at its deadline names what the test waited for then, and shows the end of the
// program's log and standard error. The program waits in the installer's wizard (there is no
// game data), which never ends by itself; the test is the wizard's line first, then a line that
// never comes.
TEST_F(ProgramTest, ARunKilledAtItsDeadlineNamesWhatTheTestAwaited) {
  const std::string wizard = "launching the disc image installer";
  const std::string never = "a line the game never logs";
  std::string awaited_line;
  const struct {
    const char* what;
    std::function<bool(shell_test::RunningProgram&)> while_running;
    std::function<std::string()> awaited;
  } cases[] = {
      {"no steps", nullptr, [] { return "the program to end by itself."; }},
      {"awaiting log lines",
       [&](shell_test::RunningProgram& program) {
         awaited_line = program.LogHas(wizard) ? never : wizard;
         program.LogHas(never);
         return false;
       },
       [&] { return "the log line \"" + awaited_line + "\" (for "; }},
      {"the last step done", [](shell_test::RunningProgram&) { return true; },
       [] { return "the program to end after the test's last step."; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = WithFolders({});
    options.timeout = std::chrono::seconds(3);
    options.while_running = c.while_running;
    ::testing::TestPartResultArray failures;
    shell_test::RunResult result;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      result = shell_test::Run(app_, options);
    }
    EXPECT_TRUE(result.timed_out);
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_TRUE(InOrder(message, {"tarnwell did not end within 3000 ms and was killed. The test "
                                  "was waiting for " +
                                      c.awaited(),
                                  "The last lines of its log, " + app_.log_path().string() + ":\n",
                                  "The last lines of its standard error:\n"}));
    // The wizard's line, once logged, is in both ends: the log goes to standard error too.
    if (Contains(app_.ReadLog(), wizard)) {
      EXPECT_TRUE(InOrder(message, {"The last lines of its log", wizard,
                                    "The last lines of its standard error", wizard}));
    }
  }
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

// Games started together never share a log, and none loses an earlier one: in each round two
// starts at once each have a whole log of their own (one run's lines, start to end), and the
// logs of the round before are all still there.
TEST_F(ProgramTest, GamesStartedTogetherEachWriteAWholeLogOfTheirOwn) {
  app_.WriteGameData(Region::kEurope);
  const fs::path logs = app_.folder() / "logs";
  const auto marker = [](int round, int game) {
    return "--marker_round_" + std::to_string(round) + "_game_" + std::to_string(game);
  };
  // The line that tells a run: the unknown setting that marks it (no marker is the start of
  // another).
  const auto told = [](const std::string& flag) { return "unknown setting " + flag; };
  std::vector<std::string> previous_round;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    shell_test::RunResult results[2];
    std::thread games[2];
    for (int game = 0; game < 2; ++game) {
      games[game] = std::thread([&, game] {
        results[game] =
            shell_test::Run(app_, WithFolders({"--guest_demo_frames=20", marker(round, game)}));
      });
    }
    for (std::thread& game : games) game.join();
    std::map<std::string, std::string> texts;
    for (const fs::directory_entry& entry : fs::directory_iterator(logs)) {
      std::ifstream in(entry.path(), std::ios::binary);
      texts[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& [name, text] : texts) {
      EXPECT_LE(shell_test::LinesWith(text, "unknown setting --marker_round_").size(), 1u)
          << name << " holds more than one run:\n"
          << text;
    }
    std::vector<std::string> this_round;
    for (int game = 0; game < 2; ++game) {
      EXPECT_FALSE(results[game].timed_out);
      EXPECT_EQ(results[game].exit_code, 0);
      this_round.push_back(marker(round, game));
    }
    for (const std::string& flag : this_round) {
      std::vector<std::string> holding;
      for (const auto& [name, text] : texts) {
        if (Contains(text, told(flag))) holding.push_back(name);
      }
      ASSERT_EQ(holding.size(), 1u) << flag;
      const std::string& text = texts[holding[0]];
      EXPECT_TRUE(InOrder(
          text, {told(flag), "Tarnwell Recompilation 2.0.14 (build ", "Execution complete"}))
          << holding[0] << ":\n"
          << text;
    }
    for (const std::string& flag : previous_round) {
      bool kept = false;
      for (const auto& [name, text] : texts) kept = kept || Contains(text, told(flag));
      EXPECT_TRUE(kept) << "the log of " << flag << " is lost";
    }
    previous_round = this_round;
  }
}

// When the game's window cannot open, the program names the cause in its log and on the console,
// and ends with 1 instead of running on unseen: with a video driver without OpenGL (the dummy one,
// asked for, so the cause is the driver's, not the display's), and on the reachable display the
// tests run on with an OpenGL library that cannot be loaded, or with indirect rendering, whose
// context an X server refuses by default (Xlib's default handler would end the program over it,
// naming nothing in the log).
TEST_F(ProgramTest, AWindowThatCannotOpenEndsTheStartWithOne) {
  app_.WriteGameData(Region::kEurope);
  const std::string missing_library = (app_.folder() / "no-libGL.so.1").string();
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::string reason;
  } cases[] = {
      {"the dummy driver", {{"SDL_VIDEODRIVER", "dummy"}}, "SDL could not create it: "},
      {"an OpenGL library that cannot be loaded",
       {{"SDL_OPENGL_LIBRARY", missing_library}},
       "SDL could not create it: Failed loading " + missing_library + ": "},
      {"an indirect context the display refuses",
       {{"LIBGL_ALWAYS_INDIRECT", "1"}},
       "no OpenGL context: Could not create GL context: BadValue "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = WithFolders({"--guest_demo_frames=5"});
    for (const auto& [name, value] : c.env) options.env[name] = value;
    const ToldRun run = RunAndRead(app_, options);
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 1);
    ExpectToldOnce(run, "[error] Failed to create window: " + c.reason);
    EXPECT_FALSE(Contains(run.console, "X Error of failed request")) << run.console;
    EXPECT_FALSE(Contains(run.log, "cannot be reached")) << run.log;
    EXPECT_FALSE(Contains(run.log, "Stand-in game"));
  }
}

// A display name where no X server runs: the first free number from 1000 up, far above the
// ones the test scripts start Xvfb on.
std::string DisplayWithoutServer() {
  for (int number = 1000;; ++number) {
    const std::string n = std::to_string(number);
    if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) {
      return ":" + n;
    }
  }
}

// Without a display that can be reached, SDL 2.26 falls back to its off-screen driver, where the
// game would play unseen and the installer's wizard wait unseen for good. The start ends with 1
// instead, naming why in the log and on the console; the settings file's warning box, which no
// display can show, goes to both too (SDL's box would report it shown).
TEST_F(ProgramTest, WithoutAReachableDisplayTheStartEndsWithOneAndSaysWhy) {
  const std::string no_server = DisplayWithoutServer();
  const struct {
    const char* what;
    std::optional<std::string> display;  // none: DISPLAY unset
    bool game_data;
    std::string reason;
  } cases[] = {
      {"DISPLAY unset, the game", std::nullopt, true, "no display (DISPLAY is not set)"},
      {"DISPLAY unset, the wizard", std::nullopt, false, "no display (DISPLAY is not set)"},
      {"no server at DISPLAY, the game", no_server, true,
       "the display " + no_server + " cannot be reached"},
      {"no server at DISPLAY, the wizard", no_server, false,
       "the display " + no_server + " cannot be reached"},
  };
  app_.WriteFile("tarnwell.toml", "tw_skip_intro = menu\n");
  const std::string box = "[warning] Message box: Settings file " +
                          (app_.folder() / "tarnwell.toml").string() + ", line 1 ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_.folder() / "assets");
    if (c.game_data) app_.WriteGameData(Region::kEurope);
    RunOptions options = WithFolders({"--guest_demo_frames=5"});
    options.unset_env.insert(options.unset_env.end(),
                             {"REX_MESSAGE_BOX_LOG_ONLY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    if (c.display) {
      options.env["DISPLAY"] = *c.display;
    } else {
      options.unset_env.push_back("DISPLAY");
    }
    // The bound of a start that would wait for the player: it is killed then, and fails.
    options.timeout = std::chrono::seconds(30);
    const ToldRun run = RunAndRead(app_, options);
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 1);
    for (const std::string& told : {"[error] Failed to create window: " + c.reason, box}) {
      ExpectToldOnce(run, told);
    }
    EXPECT_FALSE(Contains(run.log, "Stand-in game"));
    EXPECT_FALSE(Contains(run.log, "launching the disc image installer"));
  }

  // Asked for (in a list, as SDL reads the variable), the off-screen driver is used, and the game
  // runs where nobody sees it.
  app_.WriteGameData(Region::kEurope);
  RunOptions asked = WithFolders({"--guest_demo_frames=5"});
  asked.unset_env.push_back("DISPLAY");
  asked.env["SDL_VIDEODRIVER"] = "x11,offscreen";
  const shell_test::RunResult result = shell_test::Run(app_, asked);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << app_.ReadLog();
  EXPECT_TRUE(Contains(app_.ReadLog(), "Execution complete")) << app_.ReadLog();
}

// The Tracy profiler is not part of any build here: the player who switches it on, in any of the
// three places settings come from, is told so once.
TEST_F(ProgramTest, AskingForTheProfilerIsAnsweredWithOneWarning) {
  app_.WriteGameData(Region::kEurope);
  const std::string warning =
      "[warning] tracy_enable is on, but this build has no Tracy profiler; no profile can be "
      "captured";
  const struct {
    const char* what;
    std::string toml;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::size_t warnings;
  } cases[] = {
      {"the settings file", "tracy_enable = true\n", {}, {}, 1},
      {"the command line", "", {"--tracy_enable=true"}, {}, 1},
      {"the environment", "", {}, {{"REX_TRACY_ENABLE", "true"}}, 1},
      {"all three", "tracy_enable = true\n", {"--tracy_enable"}, {{"REX_TRACY_ENABLE", "1"}}, 1},
      {"off", "tracy_enable = false\n", {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_.WriteFile("tarnwell.toml", c.toml);
    RunOptions options = WithFolders(c.args);
    options.args.push_back("--guest_demo_frames=5");
    options.env.insert(c.env.begin(), c.env.end());
    const shell_test::RunResult result = shell_test::Run(app_, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    const std::string log = app_.ReadLog();
    EXPECT_EQ(shell_test::LinesWith(log, warning).size(), c.warnings) << log;
    EXPECT_TRUE(Contains(log, "Execution complete")) << log;
  }
}

// A write refused by a limit on the size of files (ulimit -f) fails as one on a full disk does:
// the install names its cause in the player's words and the program is not ended by the signal
// (SIGXFSZ, which it ignores itself: the run starts it at its default). The wizard then waits for
// the player, whose close of its window ends the program with 0.
TEST_F(ProgramTest, AFileSizeLimitWhileInstallingIsNamedAndEndsNothing) {
  constexpr rlim_t kLimit = 1 << 20;
  const tw::disc::Generator pattern = [](std::uint64_t at, std::span<std::uint8_t> out) {
    for (std::uint8_t& byte : out) byte = static_cast<std::uint8_t>(at++ * 7);
  };
  tw::disc::DiscImageBuilder builder;
  tw::disc::AddTree(builder, {{"default.xex", tw::guest::BuildStandinXex(Region::kEurope)},
                              {"media/intro.bik", tw::disc::GeneratedData{3 * kLimit, pattern}}});
  const fs::path image = app_.folder() / "disc.iso";
  std::string error;
  ASSERT_TRUE(builder.Save(image, error)) << error;

  RunOptions options = WithFolders({});
  options.env["TW_INSTALL_ISO"] = image.string();
  options.file_size_limit = kLimit;
  const std::string failure = "Automated game data installation failed: Failed to write " +
                              (app_.folder() / "assets" / "media" / "intro.bik").string() +
                              ": the file would grow larger than this disk or this user may have.";
  bool closed = false;
  options.while_running = [&](shell_test::RunningProgram& program) {
    closed = program.LogHas("launching the disc image installer") &&
             program.RequestWindowClose(kEuropeTitle);
    return closed;
  };
  const shell_test::RunResult result = shell_test::Run(app_, options);
  const std::string log = app_.ReadLog();
  ASSERT_TRUE(closed) << "the wizard's window was not seen; the program ended with "
                      << result.exit_code << "\n"
                      << log;
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << log;
  EXPECT_TRUE(InOrder(
      log, {failure, "launching the disc image installer", "Window closing, shutting down..."}));
  EXPECT_FALSE(fs::exists(app_.folder() / "assets" / "default.xex"));
}

// Where the log cannot go, the player is told why in words of their own: a `logs` that is a file
// gives a box (the test's runs print boxes on the console), and a log file on a full disk is
// named once on the console while the game runs on.
TEST_F(ProgramTest, ALogThatCannotBeKeptIsToldWithItsCause) {
  app_.WriteGameData(Region::kEurope);
  app_.WriteFile("logs", "a file where the log folder belongs");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string told;
  } cases[] = {
      {"a logs that is a file",
       {},
       "Message box: Log file " + (app_.folder() / "logs" / "tarnwell.log").string() +
           " not opened: " + (app_.folder() / "logs").string() +
           " is a file, not a folder. The game runs without a log file."},
      {"a full disk",
       {"--log_file=/dev/full"},
       "Log file /dev/full cannot be written: the disk is full; lines that do not reach it are "
       "lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("--guest_demo_frames=5");
    ::testing::internal::CaptureStderr();
    const shell_test::RunResult result = shell_test::Run(app_, WithFolders(args));
    const std::string console = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(shell_test::LinesWith(console, c.told).size(), 1u) << console;
    EXPECT_TRUE(Contains(console, "Execution complete")) << console;
  }
}

// Path settings of the settings file that hold a NUL are refused (the name would end there), and
// a per-frame CSV that cannot be opened is named with its cause, never as in use.
TEST_F(ProgramTest, PathSettingsWithANulAreRefusedAndAFailedCsvIsNotInUse) {
  app_.WriteGameData(Region::kEurope);
  app_.WriteFile("tarnwell.toml",
                 "log_file = \"other\\u0000.log\"\n"
                 "perf_log_csv = \"perf\\u0000.csv\"\n");
  shell_test::RunResult result = shell_test::Run(app_, WithFolders({"--guest_demo_frames=5"}));
  EXPECT_EQ(result.exit_code, 0);
  std::string log = app_.ReadLog();
  for (const char* refusal :
       {"Setting log_file: rejected value 'other\\0.log' from the settings file (a NUL character, "
        "which no name or path may hold); keeping ''",
        "Setting perf_log_csv: rejected value 'perf\\0.csv' from the settings file (a NUL "
        "character, which no name or path may hold); keeping ''"}) {
    EXPECT_EQ(shell_test::LinesWith(log, refusal).size(), 1u) << refusal << "\n" << log;
  }
  EXPECT_FALSE(fs::exists(app_.folder() / "other"));
  EXPECT_FALSE(fs::exists(app_.folder() / "perf"));
  EXPECT_FALSE(Contains(log, "Per-frame perf CSV"));

  fs::remove(app_.folder() / "tarnwell.toml");
  const fs::path csv = app_.folder() / "no such folder" / "perf.csv";
  result = shell_test::Run(
      app_, WithFolders({"--guest_demo_frames=5", "--perf_log_csv=" + csv.string()}));
  EXPECT_EQ(result.exit_code, 0);
  log = app_.ReadLog();
  EXPECT_TRUE(Contains(log, "Perf CSV " + csv.string() + " not opened: the folder " +
                                csv.parent_path().string() + " does not exist"))
      << log;
  EXPECT_FALSE(Contains(log, "Per-frame perf CSV")) << log;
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
  options.while_running = [&](shell_test::RunningProgram& program) {
    // The build's title replaces the SDK's once the paths are final.
    titled = program.RequestWindowClose(kUsaTitle);
    return titled;
  };
  const shell_test::RunResult result = shell_test::Run(app, options);
  EXPECT_TRUE(titled) << "no window titled \"" << kUsaTitle << "\" while the game ran";
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(HasBanner(app.ReadLog(), " USA")) << app.ReadLog();
}

}  // namespace
