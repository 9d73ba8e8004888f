/*
 * Checks how settings declared by macro reach the registry and how their text is parsed and
 * printed. The four flags below register at file scope, and the tests reach them both by name,
 * through SetFlagByName and GetFlagByName, and directly through their variables, so that the two
 * views must agree. The flags are shared by the tests, so the parsing tests preset a value before
 * each case and the string test puts its default back. The last test registers a setting of its
 * own with a limited lifetime.
 */
#include "rex/flag_glue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

REX_FLAG_BOOL(glue_test_bool, false, "TW1", "bool under test");
REX_FLAG_INT32(glue_test_int, 600, "TW1", "int under test");
// The range becomes the entry's min and max; the values set in the double test stay within it,
// 1e-1 being the lower limit itself.
REX_FLAG_DOUBLE(glue_test_double, 0.5, "TW1", "double under test", .range(0.1, 1.0));
REX_FLAG_STRING(glue_test_string, "off", "TW1", "string under test",
                .lifecycle(::rex::cvar::Lifecycle::kRequiresRestart));

namespace {

// Copies the fields out during the visit, so that the result does not depend on a registry
// reference after it. An unknown name gives null and leaves the copy as it was, with the fields of
// an earlier lookup, which is why each lookup is asserted before its fields are read.
const rex::cvar::FlagEntry* FindEntry(std::string_view name, rex::cvar::FlagEntry& copy) {
  bool found = false;
  rex::cvar::VisitFlags([&](const rex::cvar::FlagEntry& entry) {
    if (entry.name == name) {
      copy.name = entry.name;
      copy.type = entry.type;
      copy.category = entry.category;
      copy.description = entry.description;
      copy.lifecycle = entry.lifecycle;
      copy.min = entry.min;
      copy.max = entry.max;
      copy.default_value = entry.default_value;
      found = true;
    }
  });
  return found ? &copy : nullptr;
}

TEST(FlagGlue, DeclarationsRegisterWithTypeDefaultTextAndBuilders) {
  rex::cvar::FlagEntry entry;
  ASSERT_NE(FindEntry("glue_test_bool", entry), nullptr);
  EXPECT_EQ(entry.type, rex::cvar::FlagType::kBool);
  EXPECT_EQ(entry.category, "TW1");
  // The default is kept as text, in the form GetFlagByName prints: 0.5 appears below as 0.500000.
  EXPECT_EQ(entry.default_value, "false");
  EXPECT_EQ(entry.lifecycle, rex::cvar::Lifecycle::kHotReload);
  // Without a range builder the limits stay empty rather than zero.
  EXPECT_FALSE(entry.min.has_value());

  ASSERT_NE(FindEntry("glue_test_int", entry), nullptr);
  EXPECT_EQ(entry.type, rex::cvar::FlagType::kInt32);
  EXPECT_EQ(entry.default_value, "600");

  ASSERT_NE(FindEntry("glue_test_double", entry), nullptr);
  EXPECT_EQ(entry.type, rex::cvar::FlagType::kDouble);
  EXPECT_EQ(entry.default_value, "0.500000");
  EXPECT_EQ(entry.min, std::optional<double>(0.1));
  EXPECT_EQ(entry.max, std::optional<double>(1.0));

  ASSERT_NE(FindEntry("glue_test_string", entry), nullptr);
  EXPECT_EQ(entry.type, rex::cvar::FlagType::kString);
  EXPECT_EQ(entry.default_value, "off");
  EXPECT_EQ(entry.lifecycle, rex::cvar::Lifecycle::kRequiresRestart);
  // Reads the live value, not the default, so it relies on the string test restoring "off" when
  // the tests are shuffled or repeated.
  EXPECT_EQ(FLAGS_glue_test_string_storage_(), "off");
}

TEST(FlagGlue, BoolTextRules) {
  // A text that is no bool word is refused and the value stays.
  const struct {
    const char* text;
    bool accepted;
    bool value;
  } cases[] = {{"TRUE", false, false}, {"True", false, true}, {"on", false, false},
               {"", false, true},      {"yes", true, true},   {"1", true, true},
               {"true", true, true},   {"0", true, false},    {"no", true, false}};
  for (const auto& c : cases) {
    // For an accepted text the flag starts at the opposite value, so a setter that returned true
    // without writing would fail. For a refused text it starts at the value that has to survive:
    // "True" starts and ends as true.
    FLAGS_glue_test_bool = c.accepted ? !c.value : c.value;
    EXPECT_EQ(rex::cvar::SetFlagByName("glue_test_bool", c.text), c.accepted) << c.text;
    EXPECT_EQ(FLAGS_glue_test_bool, c.value) << c.text;
    EXPECT_EQ(rex::cvar::GetFlagByName("glue_test_bool"), c.value ? "true" : "false");
  }
}

TEST(FlagGlue, Int32TextRules) {
  const struct {
    const char* text;
    bool accepted;
    int value;
  } cases[] = {{"12abc", false, 0},
               {"0x10", true, 16},
               {"2147483647", true, 2147483647},
               {"-2147483648", true, -2147483647 - 1},
               {"2147483648", false, 0},
               {"-2147483649", false, 0},
               {"+5", false, 0},
               {" 5", false, 0},
               {"-", false, 0},
               {"", false, 0}};
  for (const auto& c : cases) {
    // 77 is the result of no accepted text, so a refused text that still wrote something, such as
    // the 12 of "12abc", would show up.
    FLAGS_glue_test_int = 77;
    EXPECT_EQ(rex::cvar::SetFlagByName("glue_test_int", c.text), c.accepted) << c.text;
    EXPECT_EQ(FLAGS_glue_test_int, c.accepted ? c.value : 77) << c.text;
  }
  FLAGS_glue_test_int = -5;
  EXPECT_EQ(rex::cvar::GetFlagByName("glue_test_int"), "-5");
}

TEST(FlagGlue, DoubleTextRules) {
  const struct {
    const char* text;
    bool accepted;
    double value;
  } cases[] = {{"0.5", true, 0.5}, {" 0.25", true, 0.25}, {"0.5 ", false, 0},
               {"abc", false, 0},  {"", false, 0},        {"1e-1", true, 0.1}};
  for (const auto& c : cases) {
    FLAGS_glue_test_double = 0.75;
    EXPECT_EQ(rex::cvar::SetFlagByName("glue_test_double", c.text), c.accepted) << c.text;
    EXPECT_DOUBLE_EQ(FLAGS_glue_test_double, c.accepted ? c.value : 0.75) << c.text;
  }
  FLAGS_glue_test_double = 0.5;
  EXPECT_EQ(rex::cvar::GetFlagByName("glue_test_double"), "0.500000");
}

TEST(FlagGlue, StringStoresTextUnchanged) {
  EXPECT_TRUE(rex::cvar::SetFlagByName("glue_test_string", " Menu "));
  EXPECT_EQ(FLAGS_glue_test_string_storage_(), " Menu ");
  EXPECT_EQ(rex::cvar::GetFlagByName("glue_test_string"), " Menu ");
  EXPECT_TRUE(rex::cvar::SetFlagByName("glue_test_string", "off")) << "the default, for the next";
}

TEST(FlagGlue, RegistrarUnregistersItsSettingWhenDestroyed) {
  bool value = false;
  {
    // The registrar holds a pointer to value, so value is declared outside the block and outlives
    // it. Once the block ends the name is unknown, and the same call that succeeded inside returns
    // false.
    rex::cvar::FlagRegistrar registrar(
        rex::cvar::MakeBoolFlagEntry("glue_test_scoped", "TW1", "scoped", &value, false));
    EXPECT_EQ(registrar.name(), "glue_test_scoped");
    EXPECT_TRUE(rex::cvar::SetFlagByName("glue_test_scoped", "yes"));
    EXPECT_TRUE(value);
  }
  EXPECT_FALSE(rex::cvar::SetFlagByName("glue_test_scoped", "yes"));
}

}  // namespace
