/*
 * Checks the renderer's settings from both sides: typed accessors such as GammaRampSetting() read
 * them, while rex::cvar reads and writes the same values as text by name. The first test expects
 * the values in force when nothing has been configured, the second sends texts through
 * SetFlagByName and looks at the result through the accessor, and the third checks how a requested
 * scale is limited. The settings are shared by the whole process, so a test that changes one has
 * to put it back or the defaults test could fail.
 */
#include "native_renderer/renderer_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/cvar.h"

namespace tw::native {
namespace {

TEST(RendererSettingsTest, DefaultsWithNoConfiguration) {
  EXPECT_FALSE(NoAlphaTestSetting());
  EXPECT_TRUE(Alpha7e3Setting());
  EXPECT_TRUE(TextureEvictSetting());
  EXPECT_EQ(TextureIdleSecondsSetting(), 60);
  EXPECT_FALSE(ResolveAliasSetting());
  EXPECT_FALSE(PerfThreadsSetting());
  EXPECT_EQ(TestGpuLossFrameSetting(), 0);
  EXPECT_FALSE(GpuMarkersSetting());
  EXPECT_FALSE(GammaRampSetting());
  EXPECT_TRUE(EdramAliasSetting());
  EXPECT_TRUE(Resolve7e3Setting());
  EXPECT_FALSE(DumpAllSetting());
  EXPECT_EQ(DumpPsSetting(), "");
  EXPECT_EQ(ScaleSetting(), 1);
  EXPECT_EQ(DumpFrameSetting(), 0);
  // Two of these names, tw_native_render and tw_native_thread_dump_at, have no accessor check
  // above, so here only their registration is tested.
  for (const char* name :
       {"tw_native_no_alphatest", "tw_native_7e3_alpha", "tw_native_texture_evict",
        "tw_native_texture_idle_seconds", "tw_native_resolve_alias", "tw_native_perf_threads",
        "tw_native_test_gpu_loss_frame", "tw_native_gpu_markers", "tw_native_gamma_ramp",
        "tw_native_edram_alias", "tw_native_7e3_resolve", "tw_native_dump_all", "tw_native_dump_ps",
        "tw_native_scale", "tw_native_dump_frame", "tw_native_render",
        "tw_native_thread_dump_at"}) {
    EXPECT_TRUE(rex::cvar::GetFlagSource(name).has_value()) << name << " is registered";
  }
}

TEST(RendererSettingsTest, TextRules) {
  // The settings this test changes get their values back at its end, for the tests after it.
  const char* const changed[] = {"tw_native_gamma_ramp", "tw_native_dump_frame",
                                 "tw_native_dump_ps", "tw_native_texture_idle_seconds"};
  // Kept as text in the order of changed, so that index i pairs a name with its value at the end.
  std::vector<std::string> before;
  for (const char* name : changed) before.push_back(rex::cvar::GetFlagByName(name));

  // A text that is no bool word is refused and the setting keeps its value.
  struct BoolCase {
    const char* text;
    bool accepted;
    bool on;
  } bools[] = {{"yes", true, true},   {"0", true, false},      {"1", true, true},
               {"TRUE", false, true}, {"on", false, true},     {"", false, true},
               {"no", true, false},   {"true ", false, false}, {"true", true, true},
               {"false", true, false}};
  // The rows build on each other: after a refused text, on is the value left by the last accepted
  // one. "TRUE" follows "1" and still reads true, while "true " follows "no" and still reads
  // false.
  for (const BoolCase& c : bools) {
    EXPECT_EQ(rex::cvar::SetFlagByName("tw_native_gamma_ramp", c.text), c.accepted) << c.text;
    EXPECT_EQ(GammaRampSetting(), c.on) << '"' << c.text << '"';
  }
  struct IntCase {
    const char* text;
    bool accepted;
    std::int32_t value;
  } ints[] = {{"12", true, 12}, {"12abc", false, 12},      {"-", false, 12},
              {"", false, 12},  {"2147483648", false, 12}, {"-2147483648", true, -2147483648},
              {"7", true, 7}};
  // These rows carry over too: 2147483648 is one above the largest 32-bit value, so 12 stays,
  // while -2147483648 just fits.
  for (const IntCase& c : ints) {
    EXPECT_EQ(rex::cvar::SetFlagByName("tw_native_dump_frame", c.text), c.accepted) << c.text;
    EXPECT_EQ(DumpFrameSetting(), c.value) << '"' << c.text << '"';
  }
  EXPECT_TRUE(rex::cvar::SetFlagByName("tw_native_dump_ps", "00ff00ff00ff00ff"));
  EXPECT_EQ(DumpPsSetting(), "00ff00ff00ff00ff");
  EXPECT_EQ(rex::cvar::GetFlagByName("tw_native_dump_ps"), "00ff00ff00ff00ff");
  EXPECT_FALSE(rex::cvar::SetFlagByName("tw_native_texture_idle_seconds", "3601"));
  EXPECT_TRUE(rex::cvar::SetFlagByName("tw_native_texture_idle_seconds", "0"));
  EXPECT_EQ(TextureIdleSecondsSetting(), 0);

  // The checks above are EXPECTs, which don't leave the test, so this loop runs even after one of
  // them fails.
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(rex::cvar::SetFlagByName(changed[i], before[i])) << changed[i];
  }
}

// The result stays within 1 to 4: 0 and -3 are raised to 1, 2 passes through, and 7 is cut to 4.
TEST(RendererSettingsTest, EffectiveScaleIsClamped) {
  EXPECT_EQ(EffectiveScale(0), 1u);
  EXPECT_EQ(EffectiveScale(-3), 1u);
  EXPECT_EQ(EffectiveScale(2), 2u);
  EXPECT_EQ(EffectiveScale(7), 4u);
}

}  // namespace
}  // namespace tw::native
