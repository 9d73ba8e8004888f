/*
 * Checks how a captured guest viewport and scissor become the rectangles bound on a host target.
 * Each test runs a table of cases through one function, ComputeTargetViewport or
 * ComputeTargetScissor, and compares the result field by field. The inputs are in guest pixels and
 * the results in host pixels, that is, multiplied by the target's scale. Neither test needs a
 * device, and the cases share no state, so their order does not matter.
 */
#include "native_renderer/target_geometry.h"

#include <gtest/gtest.h>

namespace tw::native {
namespace {

// The six low bits. Any one of them makes the captured offset and size count, while 0x40 lies just
// outside them.
constexpr std::uint32_t kAllTerms = 0x3F;

// Packs x into the low half and y into the high half, as the shift binds tighter than the OR:
// Corner(10, 20) is 0x0014000A.
constexpr std::uint32_t Corner(std::uint32_t x, std::uint32_t y) { return x | y << 16; }

TEST(TargetGeometry, ViewportFollowsTheCapturedOneOnTheTarget) {
  struct Case {
    const char* what;
    CapturedViewport captured;
    std::uint32_t control;
    TargetSize target;
    TargetViewport expected;
  };
  // An invalid viewport loses its depth range too, but one without term bits keeps it. Cutting
  // shortens the size and leaves the offset: 1280 - 1200 is 80 and 720 - 700 is 20. At x = 1300
  // nothing remains, so the width is 0 and not the whole target.
  const Case cases[] = {
      {"inverted depth is bound in order",
       {0, 0, 1280, 720, 1.0f, 0.0f, true},
       kAllTerms,
       {1280, 720, 1},
       {0, 0, 1280, 720, 0.0f, 1.0f}},
      {"an invalid viewport is the whole target, depth 0..1",
       {10, 20, 300, 200, 0.25f, 0.75f, false},
       kAllTerms,
       {1280, 720, 1},
       {0, 0, 1280, 720, 0.0f, 1.0f}},
      {"a zero-wide viewport is the whole target",
       {10, 20, 0, 200, 0.25f, 0.75f, true},
       kAllTerms,
       {1280, 720, 1},
       {0, 0, 1280, 720, 0.0f, 1.0f}},
      {"no viewport terms in +0x294C: no offset, the target's size, the depth range kept",
       {100, 50, 640, 360, 0.25f, 0.75f, true},
       0x40,
       {1280, 720, 1},
       {0, 0, 1280, 720, 0.25f, 0.75f}},
      {"one term bit is enough",
       {100, 50, 640, 360, 0.0f, 1.0f, true},
       0x01,
       {1280, 720, 1},
       {100, 50, 640, 360, 0.0f, 1.0f}},
      {"scale 2 doubles the whole target",
       {0, 0, 1280, 720, 0.0f, 1.0f, true},
       kAllTerms,
       {1280, 720, 2},
       {0, 0, 2560, 1440, 0.0f, 1.0f}},
      {"scale 2 doubles offset and size",
       {100, 50, 200, 100, 0.0f, 1.0f, true},
       kAllTerms,
       {1280, 720, 2},
       {200, 100, 400, 200, 0.0f, 1.0f}},
      {"cut at the target's edge",
       {1200, 700, 200, 100, 0.0f, 1.0f, true},
       kAllTerms,
       {1280, 720, 1},
       {1200, 700, 80, 20, 0.0f, 1.0f}},
      {"x past the width draws nothing",
       {1300, 0, 100, 720, 0.0f, 1.0f, true},
       kAllTerms,
       {1280, 720, 1},
       {1300, 0, 0, 720, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    const TargetViewport v = ComputeTargetViewport(c.captured, c.control, c.target);
    EXPECT_EQ(v.x, c.expected.x) << c.what;
    EXPECT_EQ(v.y, c.expected.y) << c.what;
    EXPECT_EQ(v.width, c.expected.width) << c.what;
    EXPECT_EQ(v.height, c.expected.height) << c.what;
    EXPECT_EQ(v.min_depth, c.expected.min_depth) << c.what;
    EXPECT_EQ(v.max_depth, c.expected.max_depth) << c.what;
  }
}

TEST(TargetGeometry, ScissorIsCutToTheTargetOrIsTheWholeTarget) {
  struct Case {
    const char* what;
    std::uint32_t top_left, bottom_right;
    TargetSize target;
    TargetRect expected;
  };
  // The bottom-right corner is cut to the target first, and a rectangle left empty then becomes
  // the whole target: a right edge of 2000 is cut to 1280, equals the left edge and so counts as
  // empty. Two zero words end the same way. Only 15 bits of each half are a coordinate, so the
  // 0x80008000 bits change nothing.
  const Case cases[] = {
      {"inside", Corner(10, 20), Corner(100, 200), {1280, 720, 1}, {10, 20, 100, 200}},
      {"bottom-right cut", Corner(10, 20), Corner(4000, 4000), {1280, 720, 1}, {10, 20, 1280, 720}},
      {"top-left at the cut bottom-right",
       Corner(1280, 0),
       Corner(2000, 720),
       {1280, 720, 1},
       {0, 0, 1280, 720}},
      {"top-left below bottom-right",
       Corner(0, 300),
       Corner(640, 300),
       {1280, 720, 1},
       {0, 0, 1280, 720}},
      {"no scissor words", 0, 0, {1280, 720, 1}, {0, 0, 1280, 720}},
      {"bits above 14 and 30 are not coordinates",
       Corner(10, 20) | 0x80008000u,
       Corner(100, 200) | 0x80008000u,
       {1280, 720, 1},
       {10, 20, 100, 200}},
      {"scale 2", Corner(10, 20), Corner(100, 200), {1280, 720, 2}, {20, 40, 200, 400}},
      {"scale 2 whole target", 0, 0, {1280, 720, 2}, {0, 0, 2560, 1440}},
  };
  for (const Case& c : cases) {
    const TargetRect r = ComputeTargetScissor(c.top_left, c.bottom_right, c.target);
    EXPECT_EQ(r.left, c.expected.left) << c.what;
    EXPECT_EQ(r.top, c.expected.top) << c.what;
    EXPECT_EQ(r.right, c.expected.right) << c.what;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
  }
}

}  // namespace
}  // namespace tw::native
