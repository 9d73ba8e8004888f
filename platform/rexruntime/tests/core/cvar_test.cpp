// The settings registry against real settings files, command lines and environment variables.
#include "rex/cvar.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "rex/cvar_entries.h"
#include "rex/logging.h"
#include "rex/runtime_flags.h"

namespace {

using rex::cvar::FlagEntry;
using rex::cvar::FlagRegistrar;
using rex::cvar::FlagType;

// A setting of each type whose parse callbacks record every text they receive.
struct TestFlags {
  // Registers four settings whose names start with the prefix, so tests that pick different
  // prefixes do not meet in the registry. The callbacks capture `this`, so a TestFlags must stay
  // where it was built: a copy or move would leave them writing to the old object.
  explicit TestFlags(const std::string& prefix)
      : b(prefix + "_bool"), i(prefix + "_int"), d(prefix + "_double"), s(prefix + "_string") {
    registrars.emplace_back(Entry(
        b, FlagType::kBool, "false",
        [this](std::string_view t) { return rex::cvar::ParseFlagBool(t, bool_value); },
        [this] { return std::string(bool_value ? "true" : "false"); }));
    // The int is the one setting here with a range. A text such as 5000 parses as an int32 and is
    // refused for lying outside [0, 1000], while 12abc is refused for its form; tests tell the two
    // apart by the reason in the warning.
    registrars.emplace_back(FlagRegistrar(Entry(
                                              i, FlagType::kInt32, "600",
                                              [this](std::string_view t) {
                                                return rex::cvar::ParseFlagInt32(t, int_value);
                                              },
                                              [this] { return std::to_string(int_value); }))
                                .range(0, 1000));
    // The default is spelled as FlagDoubleText prints 0.5, with six decimals. Warnings quote a
    // kept value in that form too, which is why tests expect "keeping '0.500000'" and not '0.5'.
    registrars.emplace_back(Entry(
        d, FlagType::kDouble, "0.500000",
        [this](std::string_view t) { return rex::cvar::ParseFlagDouble(t, double_value); },
        [this] { return rex::cvar::FlagDoubleText(double_value); }));
    registrars.emplace_back(Entry(
        s, FlagType::kString, "",
        [this](std::string_view t) {
          // The view is copied into an owned string, since its text need not outlive the call.
          // This callback accepts whatever it gets, so when a test sees a string value refused,
          // the refusal came from the registry before the callback ran.
          string_value = std::string(t);
          return true;
        },
        [this] { return string_value; }));
  }

  // Builds an entry around the given callbacks and puts a recorder in front of the parser. The
  // default text is handed in separately from the variable's start value, so the two have to be
  // kept in step by hand.
  FlagEntry Entry(const std::string& name, FlagType type, const char* default_text,
                  std::function<bool(std::string_view)> parse,
                  std::function<std::string()> to_string) {
    FlagEntry entry;
    entry.name = name;
    entry.type = type;
    entry.category = "Test";
    // The text is recorded before it is parsed, so even one that the parser refuses appears in
    // `received`. An empty `received` therefore proves that the registry stopped a value before it
    // reached any callback.
    entry.parse = [this, name, parse](std::string_view t) {
      received.push_back(name + "=" + std::string(t));
      return parse(t);
    };
    entry.to_string = std::move(to_string);
    entry.default_value = default_text;
    return entry;
  }

  std::string b, i, d, s;
  // The start values must agree with the default texts given in the constructor: false, 600,
  // 0.500000 and the empty text. Warnings that end in "keeping '600'" depend on it.
  bool bool_value = false;
  int32_t int_value = 600;
  double double_value = 0.5;
  std::string string_value;
  // Holds "name=text" in order of arrival, from the four settings together. It is not cleared
  // between loads, so a test that loads several files sees the sum of them.
  std::vector<std::string> received;
  // Declared last so that it is destroyed first: the registrars unregister their settings while
  // the values and names that the callbacks use are still alive.
  std::vector<FlagRegistrar> registrars;
};

// Gives each test its own folder and an empty log capture. The registry itself is shared by the
// whole process and is not reset here, so tests keep apart by naming their settings differently
// and by letting their registrars go out of scope.
class CvarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps apart test processes that run at the same time, and the test's name
    // keeps apart the tests within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("rex_cvar_" + std::to_string(::getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    rex::test::LogCapture::Get().Clear();
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the link to /dev/zero
  // that one test makes is removed without touching the device.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Every call writes the same settings.toml and replaces what was there, so a path from an
  // earlier call then leads to the new text. The stream is a temporary: it is flushed and closed
  // at the end of its statement, before the path is handed to a reader.
  std::filesystem::path WriteToml(const std::string& text) {
    auto path = dir_ / "settings.toml";
    std::ofstream(path) << text;
    return path;
  }

  // Runs Init as main would and returns the words that no setting took. "program" fills argv[0].
  // The pointers are collected after the insert, which moves the strings and would leave earlier
  // pointers dangling. Unlike main's argv, this one has no null pointer at its end, so the count
  // is the limit.
  static std::vector<std::string> InitWith(std::vector<std::string> args) {
    args.insert(args.begin(), "program");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return rex::cvar::Init(static_cast<int>(argv.size()), argv.data());
  }

  std::filesystem::path dir_;
};

TEST_F(CvarTest, EveryFileValueReachesItsParseCallbackAsText) {
  TestFlags flags("file_types");
  // The string stands under [Other] although its entry's category is Test, so a table's name does
  // not decide whether a setting is found, and the unknown key does not make the load fail. The
  // path is escaped twice, for C++ and for TOML: the file holds C:\\Games\\tw and the setting
  // receives C:\Games\tw.
  auto path = WriteToml(
      "[Test]\n"
      "file_types_bool = true\n"
      "file_types_int = 42\n"
      "file_types_double = 1.6\n"
      "[Other]\n"
      "file_types_string = \"C:\\\\Games\\\\tw\"\n"
      "unknown_setting = 3\n");
  ASSERT_TRUE(rex::cvar::LoadConfig(path));
  // Sorting takes the order of application out of the comparison; what counts is that each setting
  // got its text exactly once.
  std::sort(flags.received.begin(), flags.received.end());
  EXPECT_EQ(flags.received,
            (std::vector<std::string>{"file_types_bool=true", "file_types_double=1.6",
                                      "file_types_int=42", "file_types_string=C:\\Games\\tw"}));
  EXPECT_TRUE(flags.bool_value);
  EXPECT_EQ(flags.int_value, 42);
  EXPECT_DOUBLE_EQ(flags.double_value, 1.6);
  // The value arrived as 1.6 and is read back as 1.600000, because reading goes through to_string
  // and does not return the text from the file.
  EXPECT_EQ(rex::cvar::GetFlagByName("file_types_double"), "1.600000");
  EXPECT_TRUE(rex::cvar::HasNonDefaultValue("file_types_int"));
}

TEST_F(CvarTest, RejectedValueKeepsTheSettingAndIsLogged) {
  TestFlags flags("reject");
  auto path = WriteToml("reject_int = \"12abc\"\nreject_double = \"abc\"\n");
  // LoadConfig returns true although both values are refused: the result says whether the file
  // could be read, not whether every setting took its value.
  ASSERT_TRUE(rex::cvar::LoadConfig(path));
  EXPECT_EQ(flags.int_value, 600);
  EXPECT_DOUBLE_EQ(flags.double_value, 0.5);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Setting reject_int: rejected value '12abc' from the settings file (not a 32-bit whole "
      "number, decimal or 0x hexadecimal); keeping '600'"));
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Setting reject_double: rejected value 'abc' from the settings file (not a number); keeping "
      "'0.500000'"));

  rex::test::LogCapture::Get().Clear();
  // 2147483648 is one above the largest int32, so it already fails as a number and does not get as
  // far as the range. SetFlagByName reports the refusal in its result as well as in the log.
  EXPECT_FALSE(rex::cvar::SetFlagByName("reject_int", "2147483648"));
  EXPECT_EQ(flags.int_value, 600);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains("reject_int: rejected value '2147483648'"));
}

// The glue's text rules, alike from the command line, the environment and the settings file: a
// text that is not wholly a number of the setting's type, or one of the bool words, is refused
// with the same warning as a value out of range, and the setting keeps its value.
TEST_F(CvarTest, TextsNotWhollyOfTheTypesFormAreRefusedFromEverySource) {
  // None of the accepted texts below gives 77, so a setting that still holds 77 was left alone.
  constexpr int32_t kStart = 77;
  // A 0x text gives the bits of an int32, not its magnitude: 0x83D7F688 is 2211968648, and less
  // 2^32 that is -2082998648. Leading zeros do not count towards the 32 bits, so 0x00000000010 is
  // 16, whereas 0x100000000 needs a 33rd bit and is refused.
  const struct {
    FlagType type;
    const char* text;
    std::optional<int32_t> value;  // none: refused
  } cases[] = {
      // hexadecimal, as the 32 bits of a guest address
      {FlagType::kInt32, "0x83D7F688", -2082998648},
      {FlagType::kInt32, "0X10", 16},
      {FlagType::kInt32, "0xffffffff", -1},
      {FlagType::kInt32, "0x00000000010", 16},
      {FlagType::kInt32, "0x100000000", std::nullopt},
      {FlagType::kInt32, "0x", std::nullopt},
      {FlagType::kInt32, "0x1g", std::nullopt},
      {FlagType::kInt32, "-0x10", std::nullopt},
      // junk
      {FlagType::kInt32, "12abc", std::nullopt},
      {FlagType::kInt32, "abc", std::nullopt},
      {FlagType::kInt32, "1.5", std::nullopt},
      {FlagType::kInt32, "5 ", std::nullopt},
      // empty
      {FlagType::kInt32, "", std::nullopt},
      {FlagType::kBool, "", std::nullopt},
      // signs
      {FlagType::kInt32, "-12", -12},
      {FlagType::kInt32, "+5", std::nullopt},
      {FlagType::kInt32, " 5", std::nullopt},
      {FlagType::kInt32, "-", std::nullopt},
      {FlagType::kInt32, "--5", std::nullopt},
      // overflow
      {FlagType::kInt32, "2147483647", INT32_MAX},
      {FlagType::kInt32, "-2147483648", INT32_MIN},
      {FlagType::kInt32, "2147483648", std::nullopt},
      {FlagType::kInt32, "-2147483649", std::nullopt},
      {FlagType::kInt32, "99999999999999999999", std::nullopt},
      // words
      {FlagType::kBool, "true", 1},
      {FlagType::kBool, "yes", 1},
      {FlagType::kBool, "1", 1},
      {FlagType::kBool, "false", 0},
      {FlagType::kBool, "no", 0},
      {FlagType::kBool, "0", 0},
      {FlagType::kBool, "maybe", std::nullopt},
      {FlagType::kBool, "TRUE", std::nullopt},
      {FlagType::kBool, "on", std::nullopt},
      {FlagType::kBool, "true ", std::nullopt},
  };
  // These words do two jobs: they choose the branch below, and they are the words the warning uses
  // for the source, so they must match the registry's wording exactly.
  const std::string sources[] = {"command line", "environment", "settings file"};
  // Runs on across the sources, so every pair of source and case gets a setting of its own, and no
  // value or source from an earlier case can outrank the one being tested.
  int number = 0;
  for (const std::string& source : sources) {
    for (const auto& c : cases) {
      SCOPED_TRACE(source + ": '" + c.text + "'");
      const std::string name = "glue_" + std::to_string(number++);
      int32_t int_value = kStart;
      // A bool starts on the other value than the one its text should give.
      bool bool_value = !c.value.value_or(0);
      // For a refused text value_or gives 0, so the bool starts on true. A word wrongly read as
      // true would then leave the value as it was, and it is the check for the warning that would
      // catch it.
      const bool bool_start = bool_value;
      // Declared after the variables its entry points to, so it unregisters before they go at the
      // end of each pass.
      FlagRegistrar registrar(
          c.type == FlagType::kBool
              ? rex::cvar::MakeBoolFlagEntry(name, "Test", "", &bool_value, bool_start)
              : rex::cvar::MakeInt32FlagEntry(name, "Test", "", &int_value, kStart));
      rex::test::LogCapture::Get().Clear();
      if (source == "command line") {
        InitWith({"--" + name + "=" + c.text});
        // Refusals from the command line and the environment are held back until this call;
        // without it the warning would be absent from the log. LoadConfig logs its own at once, so
        // the settings file branch has no such call.
        rex::cvar::ReportPendingRefusals();
      } else if (source == "environment") {
        // The variable is the setting's name in capitals after REX_: glue_7 becomes REX_GLUE_7.
        // substr(5) cuts off "glue_", leaving just the number, which needs no change of case.
        const std::string variable = "REX_GLUE_" + name.substr(5);
        setenv(variable.c_str(), c.text, 1);
        rex::cvar::ApplyEnvironment();
        // Removed straight after use, or the next ApplyEnvironment would find it again. An empty
        // text is still a set variable, which is how the empty cases reach the registry from here.
        unsetenv(variable.c_str());
        rex::cvar::ReportPendingRefusals();
      } else {
        // The text is written as a quoted TOML string. Bare, a text such as 12abc would be a
        // syntax error and fail the whole file, instead of reaching the setting's own rules.
        ASSERT_TRUE(rex::cvar::LoadConfig(WriteToml(name + " = \"" + c.text + "\"\n")));
      }
      const int32_t value = c.type == FlagType::kBool ? int32_t(bool_value) : int_value;
      const int32_t start = c.type == FlagType::kBool ? int32_t(bool_start) : kStart;
      EXPECT_EQ(value, c.value.value_or(start));
      const std::string warning =
          "Setting " + name + ": rejected value '" + c.text + "' from the " + source + " (";
      // Compared in both directions: a refused text must give the warning, and an accepted one
      // must not.
      EXPECT_EQ(rex::test::LogCapture::Get().Contains(warning), !c.value.has_value());
    }
  }

  // A hexadecimal literal of the settings file reaches the setting in the same 0x form.
  int32_t address = 0;
  FlagRegistrar registrar(rex::cvar::MakeInt32FlagEntry("glue_literal", "Test", "", &address, 0));
  ASSERT_TRUE(rex::cvar::LoadConfig(WriteToml("glue_literal = 0x83D7F688\n")));
  EXPECT_EQ(address, -2082998648);
}

// A value of a kind that no setting reads as text (a table, an array, a date) is refused with the
// registry's warning, and a table named for a setting is not read as a table of settings.
TEST_F(CvarTest, FileValuesOfAKindNoSettingTakesAreRefusedWithTheWarning) {
  TestFlags flags("kind");
  const struct {
    const char* toml;
    std::string warning;
  } cases[] = {
      {"kind_bool = [true]\n",
       "Setting kind_bool: rejected value '[ true ]' from the settings file (an array, not a "
       "bool); "
       "keeping 'false'"},
      {"kind_int = 1979-05-27\n",
       "Setting kind_int: rejected value '1979-05-27' from the settings file (a date, not a whole "
       "number); keeping '600'"},
      {"kind_double = 07:32:00\n",
       "Setting kind_double: rejected value '07:32:00' from the settings file (a time, not a "
       "number); keeping '0.500000'"},
      {"kind_string = { kind_bool = true }\n",
       "Setting kind_string: rejected value '{ kind_bool = true }' from the settings file (a "
       "table, "
       "not text); keeping ''"},
      {"[kind_string]\nkind_int = 7\n",
       "Setting kind_string: rejected value '{ kind_int = 7 }' from the settings file (a table, "
       "not "
       "text); keeping ''"},
      {"kind_string.kind_bool = true\n",
       "Setting kind_string: rejected value '{ kind_bool = true }' from the settings file (a "
       "table, "
       "not text); keeping ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    rex::test::LogCapture::Get().Clear();
    ASSERT_TRUE(rex::cvar::LoadConfig(WriteToml(c.toml)));
    EXPECT_TRUE(rex::test::LogCapture::Get().Contains(c.warning));
    // `received` is not cleared between cases, so this also shows that a setting inside a refused
    // table, such as the kind_int = 7 under [kind_string], was not applied on its own.
    EXPECT_EQ(flags.received, std::vector<std::string>{});
  }
  // Tables that are no setting's name are categories, however deep.
  ASSERT_TRUE(rex::cvar::LoadConfig(WriteToml("[Test.more]\nkind_int = 7\n")));
  EXPECT_EQ(flags.int_value, 7);
}

// A setting given in two tables keeps the value that comes first in the file, whatever the
// tables are called: the launcher keeps the first when it tidies the file, too.
TEST_F(CvarTest, ASettingGivenTwiceKeepsItsFirstValueInTheFile) {
  TestFlags flags("twice");
  ASSERT_TRUE(
      rex::cvar::LoadConfig(WriteToml("[b]\ntwice_int = 1\n"
                                      "[a]\ntwice_int = 2\ntwice_string = \"x\"\n"
                                      "[a.c]\ntwice_int = 3\n")));
  EXPECT_EQ(flags.int_value, 1);
  // twice_string sits next to a refused twice_int and is still taken: a repeated setting costs
  // that one value, not its table.
  EXPECT_EQ(flags.string_value, "x");
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Setting twice_int: rejected value '2' from the settings file (line 2 set it already); "
      "keeping '1'"));
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Setting twice_int: rejected value '3' from the settings file (line 2 set it already)"));
}

// Keys that nest deeper than the reader takes are named with their line; such a file is not read
// (the parser would run out of stack), while one at the limit is.
TEST_F(CvarTest, KeysNestedDeeperThanTheReaderTakesAreNamedWithTheirLine) {
  TestFlags flags("deep");
  // Builds a key of the given number of parts: dotted(3) is a.a.a.
  const auto dotted = [](std::size_t parts) {
    std::string key = "a";
    for (std::size_t i = 1; i < parts; ++i) key += ".a";
    return key;
  };
  const struct {
    std::string what;
    std::string toml;
    std::optional<int> refused_line;
  } cases[] = {
      {"a dotted key at the limit", dotted(256) + " = 1\n", std::nullopt},
      {"one part more", "deep_int = 1\n" + dotted(257) + " = 1\n", 2},
      {"a header and its key", "[" + dotted(200) + "]\n" + dotted(56) + " = 1\n", std::nullopt},
      {"a header and a deeper key", "[" + dotted(200) + "]\n" + dotted(57) + " = 1\n", 2},
      {"an array of tables", "[[" + dotted(257) + "]]\n", 1},
      {"inline tables",
       "x = { " + dotted(100) + " = [ { " + dotted(100) + " = { " + dotted(57) + " = 1 } } ] }\n",
       1},
      {"arrays add no depth", "x = " + std::string(255, '[') + std::string(255, ']') + "\n",
       std::nullopt},
      {"dots in strings and comments",
       "s = \"" + dotted(300) + "\" # " + dotted(300) + "\nt = '''\n" + dotted(300) +
           "\n'''\nu = \"\"\"\\\"\"\"\"\n" + dotted(300) + " = 1\n",
       6},
      {"quoted parts", "\"a\".'a'." + dotted(255) + " = 1\n", 1},
      {"100,000 levels", dotted(100000) + " = 1\n", 1},
      {"100,000 levels of headers", "[" + dotted(100000) + "]\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    const bool loaded = rex::cvar::LoadConfig(WriteToml(c.toml), &problem);
    EXPECT_EQ(loaded, !c.refused_line.has_value()) << problem;
    if (c.refused_line) {
      EXPECT_NE(problem.find("settings.toml, line " + std::to_string(*c.refused_line) + " "),
                std::string::npos)
          << problem;
      EXPECT_NE(problem.find(": keys nest deeper than 256 levels"), std::string::npos) << problem;
    }
  }
  EXPECT_EQ(flags.int_value, 600);
}

TEST_F(CvarTest, RangeRejectsValuesOutsideIt) {
  TestFlags flags("range");
  ASSERT_TRUE(rex::cvar::LoadConfig(WriteToml("range_int = 5000\n")));
  EXPECT_EQ(flags.int_value, 600);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Setting range_int: rejected value '5000' from the settings file (outside [0, 1000]); "
      "keeping '600'"));
  // -3 follows as a separate word and is still taken as the flag's value, so it is the range that
  // refuses it.
  InitWith({"--range_int", "-3"});
  rex::cvar::ReportPendingRefusals();
  EXPECT_EQ(flags.int_value, 600);
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains("range_int: rejected value '-3'"));

  // Both bounds belong to the range. The cases build on each other: 1001 and -1 are expected to
  // leave the 1000 that the case before them set, so their order matters.
  struct Case {
    const char* text;
    bool accepted;
    int32_t value_after;
  } cases[] = {{"0", true, 0},
               {"1000", true, 1000},
               {"1001", false, 1000},
               {"-1", false, 1000},
               {"999", true, 999}};
  for (const Case& c : cases) {
    EXPECT_EQ(rex::cvar::SetFlagByName("range_int", c.text), c.accepted) << c.text;
    EXPECT_EQ(flags.int_value, c.value_after) << c.text;
  }
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains("range_int: rejected value '1001'"));

  double scale = 1.0;
  FlagEntry entry;
  entry.name = "range_scale";
  entry.type = FlagType::kDouble;
  entry.parse = [&scale](std::string_view t) { return rex::cvar::ParseFlagDouble(t, scale); };
  entry.to_string = [&scale] { return rex::cvar::FlagDoubleText(scale); };
  FlagRegistrar scale_flag = FlagRegistrar(std::move(entry)).range(0.25, 4);
  // A NaN compares false with both bounds, so a check of the form "below min or above max" would
  // let it through; it has to be refused as well. As above, each case starts from the value the
  // previous one left: 4 until 0.25 is accepted.
  struct DoubleCase {
    const char* text;
    bool accepted;
    double value_after;
  } double_cases[] = {{"4", true, 4},         {"0.1", false, 4}, {"nan", false, 4},
                      {"-nan", false, 4},     {"inf", false, 4}, {"0.25", true, 0.25},
                      {"1e-300", false, 0.25}};
  for (const DoubleCase& c : double_cases) {
    EXPECT_EQ(rex::cvar::SetFlagByName("range_scale", c.text), c.accepted) << c.text;
    EXPECT_EQ(scale, c.value_after) << c.text;
  }
}

// The command line's forms: the word after a flag is its value, a bool's too, so that a word
// that is no bool word is refused as in the "=" form instead of the bool turning on and the word
// vanishing; alone, before another flag or "--", a bool is on. Words that no setting takes come
// back as positionals, and an unknown setting is named with the word it took.
TEST_F(CvarTest, CommandLineFormsBoolWordsAndStrayWords) {
  TestFlags flags("cli");
  const std::string refused = "Setting cli_bool: rejected value ";
  const struct {
    std::vector<std::string> args;
    bool bool_start;
    bool bool_after;
    std::vector<std::string> positional;
    std::string logged;  // a line that must be logged; empty: no refusal of cli_bool
    // Comes last with a default, so a row names it just when its arguments change the int.
    int32_t int_after = 600;
  } cases[] = {
      // alone
      {{"--cli_bool"}, false, true, {}, ""},
      {{"--cli_bool", "--cli_int=7"}, false, true, {}, "", 7},
      {{"--cli_bool", "--cli_int", "7"}, false, true, {}, "", 7},
      {{"--cli_bool", "--", "--cli_int=7"}, false, true, {"--cli_int=7"}, ""},
      // every bool word, after a blank and after "="
      {{"--cli_bool", "true"}, false, true, {}, ""},
      {{"--cli_bool", "yes"}, false, true, {}, ""},
      {{"--cli_bool", "1"}, false, true, {}, ""},
      {{"--cli_bool", "false"}, true, false, {}, ""},
      {{"--cli_bool", "no"}, true, false, {}, ""},
      {{"--cli_bool", "0"}, true, false, {}, ""},
      {{"--cli_bool=true"}, false, true, {}, ""},
      {{"--cli_bool=yes"}, false, true, {}, ""},
      {{"--cli_bool=1"}, false, true, {}, ""},
      {{"--cli_bool=false"}, true, false, {}, ""},
      {{"--cli_bool=no"}, true, false, {}, ""},
      {{"--cli_bool=0"}, true, false, {}, ""},
      // words that are no bool word, in both forms: refused, the value kept
      {{"--cli_bool", "off"},
       false,
       false,
       {},
       refused + "'off' from the command line (not one of true, false, yes, no, 1, 0); keeping "
                 "'false'"},
      {{"--cli_bool", "False"}, true, true, {}, refused + "'False' from the command line"},
      {{"--cli_bool", "TRUE"}, false, false, {}, refused + "'TRUE' from the command line"},
      {{"--cli_bool", "on"}, false, false, {}, refused + "'on' from the command line"},
      {{"--cli_bool", "-1"}, false, false, {}, refused + "'-1' from the command line"},
      {{"--cli_bool=off"}, false, false, {}, refused + "'off' from the command line"},
      {{"--cli_bool="}, true, true, {}, refused + "'' from the command line"},
      // stray words, and the flags that take none
      {{"first", "--cli_int", "7", "second"}, false, false, {"first", "second"}, "", 7},
      {{"--cli_bool", "off", "stray"}, false, false, {"stray"}, refused + "'off'"},
      {{"--no_such_setting", "word", "--cli_bool"},
       false,
       true,
       {},
       "Command line: unknown setting --no_such_setting; it and 'word' ignored"},
      {{"--no_such_setting=1"},
       false,
       false,
       {},
       "Command line: unknown setting --no_such_setting; ignored"},
      {{"--cli_int", "--cli_bool"}, false, true, {}, "Command line: --cli_int needs a value"},
      // a negative number is a value, not a flag
      {{"--cli_int", "-3"}, false, false, {}, "Setting cli_int: rejected value '-3'"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += " " + arg;
    SCOPED_TRACE(joined);
    // The rows share one set of settings, so both values are put back before each one. They are
    // written straight to the variables, without passing through the registry's parsing.
    flags.bool_value = c.bool_start;
    flags.int_value = 600;
    rex::test::LogCapture::Get().Clear();
    const std::vector<std::string> positional = InitWith(c.args);
    rex::cvar::ReportPendingRefusals();
    EXPECT_EQ(flags.bool_value, c.bool_after);
    EXPECT_EQ(flags.int_value, c.int_after);
    EXPECT_EQ(positional, c.positional);
    if (!c.logged.empty()) {
      EXPECT_TRUE(rex::test::LogCapture::Get().Contains(c.logged));
    }
    // Holds in both directions: rows whose expected line is a refusal of cli_bool must log one,
    // and the other rows must not, including those that expect a message about some other flag.
    EXPECT_EQ(rex::test::LogCapture::Get().Contains(refused), c.logged.starts_with(refused));
  }
}

// A refused command-line or environment value is reported once every source is applied, with
// the value that then stays, which a lower source may have given.
TEST_F(CvarTest, ARefusalNamesTheValueThatReallyStays) {
  TestFlags flags("kept");
  // All three values are refused here. Afterwards the environment fails on kept_int and gives
  // kept_bool its yes; then the file gives kept_int 42, and its false for kept_bool loses to the
  // environment. So 42, true and the default 0.500000 are what remains.
  InitWith({"--kept_int", "5000", "--kept_bool", "off", "--kept_double=x"});
  setenv("REX_KEPT_INT", "many", 1);
  setenv("REX_KEPT_BOOL", "yes", 1);
  rex::cvar::ApplyEnvironment();
  unsetenv("REX_KEPT_INT");
  unsetenv("REX_KEPT_BOOL");
  ASSERT_TRUE(rex::cvar::LoadConfig(WriteToml("kept_int = 42\nkept_bool = false\n")));
  EXPECT_FALSE(rex::test::LogCapture::Get().Contains("from the command line"))
      << "reported before the lower sources were applied";
  rex::cvar::ReportPendingRefusals();
  // kept_int was refused twice, by the command line and by the environment. Both warnings name 42,
  // which was set by the file after both refusals.
  const std::string refusals[] = {
      "Setting kept_int: rejected value '5000' from the command line (outside [0, 1000]); "
      "keeping '42'",
      "Setting kept_bool: rejected value 'off' from the command line (not one of true, false, "
      "yes, no, 1, 0); keeping 'true'",
      "Setting kept_double: rejected value 'x' from the command line (not a number); keeping "
      "'0.500000'",
      "Setting kept_int: rejected value 'many' from the environment (not a 32-bit whole number, "
      "decimal or 0x hexadecimal); keeping '42'",
  };
  for (const std::string& refusal : refusals) {
    EXPECT_EQ(rex::test::LogCapture::Get().Find(refusal).size(), 1u) << refusal;
  }
  EXPECT_EQ(flags.int_value, 42);
  EXPECT_TRUE(flags.bool_value);
  // Reported once.
  rex::test::LogCapture::Get().Clear();
  // The first report emptied the list of held refusals, so a second call has nothing left to log.
  rex::cvar::ReportPendingRefusals();
  EXPECT_TRUE(rex::test::LogCapture::Get().Find("rejected value").empty());
}

// Text settings reach C interfaces, which would cut the text at a NUL: a NUL (which only a
// settings file can hold) is refused, and quoted as \0.
TEST_F(CvarTest, TextWithANulIsRefused) {
  TestFlags flags("nul");
  ASSERT_TRUE(rex::cvar::LoadConfig(WriteToml("nul_string = \"logs/a\\u0000b.log\"\n")));
  EXPECT_EQ(flags.string_value, "");
  EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
      "Setting nul_string: rejected value 'logs/a\\0b.log' from the settings file (a NUL "
      "character, which no name or path may hold); keeping ''"));
  // The length is given explicitly because a view made from the bare literal would end at the NUL
  // and hold just "a", which is a valid text.
  EXPECT_FALSE(rex::cvar::SetFlagByName("log_file", std::string_view("a\0b", 3)));
  EXPECT_EQ(FLAGS_log_file_storage_(), "");
}

// Command line over environment over settings file, whatever the order they are applied in.
TEST_F(CvarTest, CommandLineBeatsEnvironmentBeatsFile) {
  TestFlags flags("prec");
  // The sources are applied from the highest rank to the lowest, so each later one must leave
  // alone what a higher one has set. The string is given by all three, the int by the environment
  // and the file, and the double by the file alone.
  InitWith({"--prec_string", "from-cli"});
  setenv("REX_PREC_STRING", "from-env", 1);
  setenv("REX_PREC_INT", "11", 1);
  rex::cvar::ApplyEnvironment();
  unsetenv("REX_PREC_STRING");
  unsetenv("REX_PREC_INT");
  auto path = WriteToml("prec_string = \"from-file\"\nprec_int = 22\nprec_double = 0.25\n");
  ASSERT_TRUE(rex::cvar::LoadConfig(path));

  EXPECT_EQ(flags.string_value, "from-cli");
  EXPECT_EQ(flags.int_value, 11);
  EXPECT_DOUBLE_EQ(flags.double_value, 0.25);
  EXPECT_EQ(rex::cvar::GetFlagSource("prec_string"), rex::cvar::FlagSource::kCommandLine);
  EXPECT_EQ(rex::cvar::GetFlagSource("prec_int"), rex::cvar::FlagSource::kEnvironment);
  EXPECT_EQ(rex::cvar::GetFlagSource("prec_double"), rex::cvar::FlagSource::kConfigFile);

  // A change at run time (the settings dialog) always applies.
  EXPECT_TRUE(rex::cvar::SetFlagByName("prec_string", "from-dialog"));
  EXPECT_EQ(flags.string_value, "from-dialog");
}

TEST_F(CvarTest, ChangeCallbacksSeeTheNewText) {
  TestFlags flags("change");
  std::vector<std::string> seen;
  // The callback receives the setting's own text, not the words passed in: yes arrives as true and
  // no as false. It holds a reference to `seen`, so it has to be unregistered before `seen` goes
  // out of scope.
  uint64_t id = rex::cvar::RegisterChangeCallback(
      "change_bool", [&seen](std::string_view text) { seen.emplace_back(text); });
  rex::cvar::SetFlagByName("change_bool", "yes");
  rex::cvar::SetFlagByName("change_bool", "true");  // same value: no change
  rex::cvar::SetFlagByName("change_bool", "Yes");   // refused: no change
  rex::cvar::SetFlagByName("change_bool", "no");
  rex::cvar::UnregisterChangeCallback(id);
  // A real change, from false to true, that must not show up in `seen` because the callback is
  // gone.
  rex::cvar::SetFlagByName("change_bool", "1");
  EXPECT_EQ(seen, (std::vector<std::string>{"true", "false"}));
}

// A settings file that cannot be used is reported once, although start-up reads it twice (its
// settings, then its log levels), and changes nothing.
TEST_F(CvarTest, BrokenFileFailsChangesNothingAndIsReportedOnce) {
  TestFlags flags("broken");
  const struct {
    const char* what;
    // Called when its case runs, not when the table is built, because two of the cases write the
    // same settings.toml and would overwrite each other.
    std::function<std::filesystem::path()> make;
    std::string message;
  } cases[] = {
      {"syntax error",
       [&] { return WriteToml("broken_int = 5\nbroken_string = \"unterminated\n"); },
       "settings.toml, line 2 \"broken_string = \"unterminated\": Error while parsing string"},
      {"a folder",
       [&] {
         std::filesystem::create_directories(dir_ / "folder.toml");
         return dir_ / "folder.toml";
       },
       "folder.toml is a folder, not a file"},
      {"missing", [&] { return dir_ / "missing.toml"; }, "missing.toml cannot be read"},
      // Reading either would never end: the pipe waits for a writer, the device has no end.
      {"a pipe",
       [&] {
         mkfifo((dir_ / "pipe.toml").c_str(), 0644);
         return dir_ / "pipe.toml";
       },
       "pipe.toml is not a regular file"},
      {"a link to a device",
       [&] {
         std::filesystem::create_symlink("/dev/zero", dir_ / "zero.toml");
         return dir_ / "zero.toml";
       },
       "zero.toml is not a regular file"},
      {"larger than a settings file may be",
       [&] {
         const std::filesystem::path path = WriteToml("broken_int = 5\n");
         // One byte over the limit: 64 MiB is 67108864 bytes. Growing the file this way avoids
         // writing that much text.
         std::filesystem::resize_file(path, (64 << 20) + 1);
         return path;
       },
       "settings.toml is 67108865 bytes; a settings file may have at most 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rex::test::LogCapture::Get().Clear();
    const std::filesystem::path path = c.make();
    EXPECT_FALSE(rex::cvar::LoadConfig(path));
    EXPECT_TRUE(rex::ParseCategoryLevelsFromConfig(path).empty());
    // In the syntax error case broken_int = 5 is a sound line ahead of the broken one, so 600
    // shows that settings are not applied until the whole file has been parsed.
    EXPECT_EQ(flags.int_value, 600);
    const auto reports = rex::test::LogCapture::Get().Find("Settings file ");
    // Stops the test here on a wrong count, since the lines below read reports[0].
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, spdlog::level::err);
    EXPECT_NE(reports[0].text.find(c.message), std::string::npos) << reports[0].text;

    // A caller that asks for the problem is handed it, and reports it itself.
    rex::test::LogCapture::Get().Clear();
    std::string problem;
    EXPECT_FALSE(rex::cvar::LoadConfig(path, &problem));
    // The caller's text is the logged message without its ending "; it is not read", so a caller
    // can add an ending of its own.
    EXPECT_EQ(problem + "; it is not read", reports[0].text);
    EXPECT_TRUE(rex::test::LogCapture::Get().Find("Settings file ").empty());
  }
}

TEST_F(CvarTest, CategoryLevelsComeFromTheTableLoadConfigRead) {
  auto path = WriteToml("[log_levels]\ncpu = \"error\"\n");
  ASSERT_TRUE(rex::cvar::LoadConfig(path));
  EXPECT_EQ(rex::ParseCategoryLevelsFromConfig(path),
            (std::map<std::string, std::string>{{"cpu", "error"}}));
  // A file written since is read again.
  const auto read_at = std::filesystem::last_write_time(path);
  std::ofstream(path, std::ios::trunc) << "[log_levels]\ncpu = \"trace\"\n";
  // The time is moved on by two seconds because a rewrite this soon could carry the same time
  // stamp on a coarse file system. "error" and "trace" are equally long, so the file's size gives
  // no sign of the change either.
  std::filesystem::last_write_time(path, read_at + std::chrono::seconds(2));
  EXPECT_EQ(rex::ParseCategoryLevelsFromConfig(path),
            (std::map<std::string, std::string>{{"cpu", "trace"}}));
}

TEST_F(CvarTest, RegistrarBuildersAndDuplicateNames) {
  FlagEntry entry;
  entry.name = "builder_flag";
  entry.parse = [](std::string_view) { return true; };
  entry.to_string = [] { return std::string(); };
  FlagRegistrar registrar =
      FlagRegistrar(std::move(entry)).lifecycle(rex::cvar::Lifecycle::kRequiresRestart);
  EXPECT_EQ(registrar.name(), "builder_flag");
  // Starts on the other value, so the check below also fails if the visit does not come across the
  // entry at all.
  rex::cvar::Lifecycle lifecycle = rex::cvar::Lifecycle::kHotReload;
  rex::cvar::VisitFlags([&](const FlagEntry& e) {
    if (e.name == "builder_flag") lifecycle = e.lifecycle;
  });
  EXPECT_EQ(lifecycle, rex::cvar::Lifecycle::kRequiresRestart);

  {
    // A second declaration of the name registers nothing, its builders leave the first entry
    // alone and its end unregisters nothing.
    FlagEntry duplicate;
    duplicate.name = "builder_flag";
    // An empty name() is how a registrar shows that it registered nothing. The duplicate has no
    // callbacks set, which does no harm as long as it stays out of the registry.
    FlagRegistrar second = FlagRegistrar(std::move(duplicate)).range(1, 2);
    EXPECT_TRUE(second.name().empty());
  }
  // Starts on true for the same reason as the lifecycle above: an entry that is not found must not
  // pass for one without a range.
  bool has_range = true;
  rex::cvar::VisitFlags([&](const FlagEntry& e) {
    if (e.name == "builder_flag") has_range = e.min.has_value() || e.max.has_value();
  });
  EXPECT_FALSE(has_range);
  EXPECT_EQ(rex::cvar::GetFlagSource("builder_flag"), rex::cvar::FlagSource::kDefault);

  { FlagRegistrar moved_to(std::move(registrar)); }
  // Moving hands over the duty to unregister: the setting goes when moved_to leaves its scope,
  // although `registrar` itself lives on. UnregisterFlag then returns false because the name is
  // already gone.
  EXPECT_FALSE(rex::cvar::GetFlagSource("builder_flag").has_value());
  EXPECT_FALSE(rex::cvar::UnregisterFlag("builder_flag"));
}

TEST(CvarTextRules, IntDoubleAndBool) {
  struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
  } ints[] = {{"12abc", false, 0}, {"0x10", true, 16}, {"+5", false, 0},
              {"", false, 0},      {"7", true, 7},     {"2147483648", false, 0}};
  for (const IntCase& c : ints) {
    int32_t value = 0;
    EXPECT_EQ(rex::cvar::ParseFlagInt32(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;  // a refused text leaves the value alone
  }
  // Doubles are looser than ints about a blank in front: " 0.5" is accepted, while " 5" is refused
  // for an int setting. A blank at the end is refused for both.
  struct DoubleCase {
    const char* text;
    bool ok;
    double value;
  } doubles[] = {{"0.5", true, 0.5}, {" 0.5", true, 0.5}, {"0.5 ", false, 0},
                 {"abc", false, 0},  {"1e3", true, 1000}, {"", false, 0}};
  for (const DoubleCase& c : doubles) {
    double value = 0;
    EXPECT_EQ(rex::cvar::ParseFlagDouble(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
  // The value starts on the opposite of what the words mean, so a parser that returned true
  // without storing anything would fail here.
  for (const char* t : {"1", "yes", "true"}) {
    bool value = false;
    EXPECT_TRUE(rex::cvar::ParseFlagBool(t, value) && value) << t;
  }
  for (const char* t : {"0", "no", "false"}) {
    bool value = true;
    EXPECT_TRUE(rex::cvar::ParseFlagBool(t, value) && !value) << t;
  }
  for (const char* t : {"TRUE", "True", "on", "", "Yes"}) {
    bool value = true;
    EXPECT_FALSE(rex::cvar::ParseFlagBool(t, value)) << t;
    EXPECT_TRUE(value) << t;
  }
  EXPECT_EQ(rex::cvar::FlagDoubleText(0.5), "0.500000");
}

TEST(RuntimeFlags, RootsAndLogSettingsAreRegistered) {
  EXPECT_EQ(rex::cvar::GetFlagByName("log_level"), "info");
  EXPECT_EQ(rex::cvar::GetFlagByName("vsync"), "true");
  EXPECT_FALSE(rex::cvar::HasNonDefaultValue("game_data_root"));
  ASSERT_TRUE(rex::cvar::SetFlagByName("game_data_root", "assets"));
  EXPECT_EQ(FLAGS_game_data_root_storage_(), "assets");
  EXPECT_TRUE(rex::cvar::HasNonDefaultValue("game_data_root"));
  // These are the runtime's real settings, which outlive this test, so the root is put back to its
  // empty default for whatever runs next in the process.
  rex::cvar::SetFlagByName("game_data_root", "");
  EXPECT_FALSE(rex::cvar::SetFlagByName("rexcrt_heap_size_mb", "0"));
  EXPECT_EQ(FLAGS_rexcrt_heap_size_mb, 256);
  // A refresh rate of 0, below it or no number would pace the vertical blank at one a second.
  for (const char* rate : {"0", "-60", "nan", "inf", "1"}) {
    rex::test::LogCapture::Get().Clear();
    EXPECT_FALSE(rex::cvar::SetFlagByName("video_mode_refresh_rate", rate)) << rate;
    EXPECT_EQ(FLAGS_video_mode_refresh_rate, 60.0) << rate;
    EXPECT_TRUE(rex::test::LogCapture::Get().Contains(
        "Setting video_mode_refresh_rate: rejected value '" + std::string(rate) +
        "' from the runtime (outside [24, 240]); keeping '60.000000'"))
        << rate;
  }
  // 50 lies inside [24, 240] and must be taken, which shows that the refusals above were not a
  // setting that refuses everything. 60 is then restored for later tests.
  ASSERT_TRUE(rex::cvar::SetFlagByName("video_mode_refresh_rate", "50"));
  EXPECT_EQ(FLAGS_video_mode_refresh_rate, 50.0);
  rex::cvar::SetFlagByName("video_mode_refresh_rate", "60");
}

// The registry and ReadStringFlag are given this function, not the string itself. The static is
// built on the first call and starts with the same text as the entry's default.
std::string& StringUnderChangeStorage() {
  static std::string value = "off";
  return value;
}

TEST(StringFlags, ACopyTakenWhileAnotherThreadChangesTheTextIsWhole) {
  rex::cvar::FlagRegistrar registrar(rex::cvar::MakeStringFlagEntry(
      "string_under_change", "Test", "changed while read", &StringUnderChangeStorage, "off"));
  // 200 characters do not fit the buffer that std::string implementations keep inside the object,
  // while "menu" does in the common ones. Alternating the two makes the text change its length and
  // its place in memory, so a copy taken halfway would match none of the expected texts.
  const std::string long_text(200, 'x');
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      rex::cvar::SetFlagByName("string_under_change", i % 2 ? long_text : "menu");
    }
    done = true;
  });
  while (!done) {
    // Copying the string directly while the writer assigns to it would be a data race, so the read
    // goes through the function meant for it.
    const std::string copy = rex::cvar::ReadStringFlag(&StringUnderChangeStorage);
    // EXPECT and not ASSERT: a failing ASSERT would return from the test with the writer still
    // joinable, and destroying such a thread ends the process.
    EXPECT_TRUE(copy == "off" || copy == "menu" || copy == long_text) << copy;
  }
  // The writer uses `done`, `long_text` and the registered setting, so it has to finish before
  // they are destroyed.
  writer.join();
}

}  // namespace
