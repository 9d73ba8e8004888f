/*
 * Checks the decisions taken around a resolve, with no device: whether it is partial, at what
 * scale its destination is made, which blit flags it needs and when repeated recreation deserves a
 * warning. Each test feeds plain values to one function and compares the answer. CountRecreation
 * is the one that carries state from call to call, in the record its caller passes in.
 */
#include "native_renderer/resolve_plan.h"

#include <gtest/gtest.h>

#include <vector>

#include "native_renderer/blit.h"

namespace tw::native {
namespace {

// The leading true marks the rectangle as given, which an empty ResolveArea does not. The two
// zeros put the destination point at the origin.
ResolveArea Rect(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2) {
  return {true, x1, y1, x2, y2, 0, 0};
}

TEST(ResolvePlan, OnlyTheWholeSourceIntoLevelZeroAtTheOriginIsWhole) {
  GuestSurface source;
  source.width = 1280;
  source.height = 720;
  ResolveArea moved = Rect(0, 0, 1280, 720);
  moved.point_x = 4;
  struct Case {
    const char* what;
    ResolveArea area;
    const GuestSurface* source;
    std::uint32_t level;
    bool partial;
  };
  // Without a source there is no size to compare with, so even 640x360 passes as whole in the last
  // case.
  const Case cases[] = {
      {"the whole target", Rect(0, 0, 1280, 720), &source, 0, false},
      {"no rectangle is the whole target", ResolveArea{}, &source, 0, false},
      {"a quarter", Rect(0, 0, 640, 360), &source, 0, true},
      {"an offset rectangle", Rect(1, 0, 1280, 720), &source, 0, true},
      {"a destination point", moved, &source, 0, true},
      {"level 1", Rect(0, 0, 1280, 720), &source, 1, true},
      {"no source: only the origin and the level count", Rect(0, 0, 640, 360), nullptr, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPartialResolve(c.area, c.source, c.level), c.partial) << c.what;
  }
}

TEST(ResolvePlan, DestinationsBelow128StayAt1xAndVolumesFitTheSideLimit) {
  struct Case {
    std::uint32_t width, height;
    bool volume;
    std::uint32_t scale, wanted;
  };
  // One side below 128 is enough to stay at 1, as 1280x127 shows. Volumes must stay within 2048 a
  // side: 700 at 3 is 2100, so 2 is used. 4096 is over the limit at any scale, and the answer
  // still does not fall below 1.
  const Case cases[] = {
      {64, 64, false, 3, 1},    {1024, 1024, true, 3, 2}, {1024, 1024, false, 3, 3},
      {1280, 127, false, 3, 1}, {128, 128, false, 4, 4},  {700, 300, true, 3, 2},
      {4096, 4096, true, 2, 1}, {1280, 720, false, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WantedResolveScale(c.width, c.height, c.volume, c.scale), c.wanted)
        << c.width << "x" << c.height << (c.volume ? " volume" : "") << " at " << c.scale;
  }
}

TEST(ResolvePlan, BlitModeFollowsTheSourceAndTheSevenEThreeSettings) {
  GuestSurface colour_7e3;
  // The extra 0x40 bit must not keep the format from being recognised as 7e3.
  colour_7e3.guest_format = 0x3F | 0x40;
  GuestSurface colour_8888;
  colour_8888.guest_format = 6;
  GuestSurface depth;
  depth.guest_format = 22;
  depth.depth = true;
  // The second argument turns on the rounding to 7e3, the third the saturating of alpha. Neither
  // changes the answer for the other two surfaces.
  EXPECT_EQ(ResolveBlitMode(colour_7e3, true, true), 3u);
  EXPECT_EQ(ResolveBlitMode(colour_7e3, true, false), std::uint32_t{kBlitTo7e3});
  EXPECT_EQ(ResolveBlitMode(colour_7e3, false, true), std::uint32_t{kBlitSaturateAlpha});
  EXPECT_EQ(ResolveBlitMode(colour_8888, true, true), 0u);
  EXPECT_EQ(ResolveBlitMode(depth, true, true), 8u);
}

TEST(ResolvePlan, RecreationsAreReportedOnceAtThreeInAFrameOrTenInSixtyFrames) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> frames;
    std::vector<bool> warnings;
  };
  // A warning comes on the call that reaches the limit and not on the next. In the last case the
  // tenth call falls on frame 80, but frame 60 has begun a new window by then, which holds only
  // five.
  const Case cases[] = {
      {"three in one frame", {5, 5, 5, 5}, {false, false, true, false}},
      {"ten in a window",
       {0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 55},
       {false, false, false, false, false, false, false, false, false, true, false}},
      {"the window closes after 60 frames",
       {0, 10, 20, 30, 40, 50, 59, 60, 70, 80, 90, 100},
       {false, false, false, false, false, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    RecreationRecord record;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(CountRecreation(record, c.frames[i]), c.warnings[i]) << c.what << " #" << i;
    }
  }
}

}  // namespace
}  // namespace tw::native
