/*
 * Checks how surfaces sharing EDRAM are matched: the tiles each covers, whether two ranges
 * overlap, which transfer mode fits a writer and target, and which surface last wrote under a
 * target. The first two tests compare independent values. The fixture's test is one sequence over
 * a shared map, and its steps depend on their order because a search changes what the next one
 * returns.
 */
#include "native_renderer/edram_tiles.h"

#include <gtest/gtest.h>

#include <memory>

#include "native_renderer/blit.h"

namespace tw::native {
namespace {

GuestSurface Surface(std::uint32_t format, std::uint32_t base, std::uint32_t width,
                     std::uint32_t height, std::uint32_t scale = 1) {
  GuestSurface surface;
  surface.guest_format = format;
  surface.edram_base = base;
  surface.width = width;
  surface.height = height;
  surface.scale = scale;
  return surface;
}

TEST(EdramTiles, SurfacesCoverWholeTilesOfEightyBySixteenPixels) {
  struct Case {
    const char* what;
    GuestSurface surface;
    std::uint64_t count;
  };
  // 1280 / 80 = 16 tiles across and 720 / 16 = 45 down; format 26 doubles only the width, to 32.
  // 81x17 is one pixel over a tile each way, hence 2 x 2. 0x1A | 0x80 is 0x9A, whose low six bits
  // are 26 again, so one tile's area counts as 2.
  const Case cases[] = {
      {"8:8:8:8 1280x720", Surface(6, 0, 1280, 720), 16 * 45},
      {"a 64-bit format takes twice the tiles across", Surface(26, 0, 1280, 720), 32 * 45},
      {"partial tiles count whole", Surface(6, 0, 81, 17), 2 * 2},
      {"only the low six format bits count", Surface(0x1A | 0x80, 0, 80, 16), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(EdramTilesOf(c.surface).count, c.count) << c.what;

  // 720 tiles from base 0 are tiles 0 to 719, so base 719 shares the last one and base 720 starts
  // just past it.
  EXPECT_TRUE(EdramTilesOverlap(Surface(6, 0, 1280, 720), Surface(6, 719, 80, 16)));
  EXPECT_FALSE(EdramTilesOverlap(Surface(6, 0, 1280, 720), Surface(6, 720, 80, 16)));
}

TEST(EdramTiles, OnlyTheSameShapeOrSevenEThreeUnderEightEightEightEightTransfers) {
  const GuestSurface target = Surface(kGuestFormat8888, 100, 1280, 720, 2);
  struct Case {
    const char* what;
    GuestSurface writer;
    bool resolve_7e3;
    std::optional<std::uint32_t> mode;
  };
  const Case cases[] = {
      {"same format copies", Surface(kGuestFormat8888, 100, 1280, 720, 2), true, 0u},
      {"7e3 under 8888 saturates", Surface(kGuestFormat7e3, 100, 1280, 720, 2), true,
       std::uint32_t{kBlitTo7e3}},
      {"7e3 under 8888 plain without tw_native_7e3_resolve",
       Surface(kGuestFormat7e3, 100, 1280, 720, 2), false, 0u},
      {"another size", Surface(kGuestFormat8888, 100, 640, 360, 2), true, std::nullopt},
      {"another base", Surface(kGuestFormat8888, 101, 1280, 720, 2), true, std::nullopt},
      {"another scale", Surface(kGuestFormat8888, 100, 1280, 720, 1), true, std::nullopt},
      {"another format", Surface(26, 100, 1280, 720, 2), true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EdramTransferMode(target, c.writer, c.resolve_7e3), c.mode) << c.what;
  }
  EXPECT_EQ(EdramTransferMode(Surface(kGuestFormat7e3, 100, 1280, 720, 2),
                              Surface(kGuestFormat8888, 100, 1280, 720, 2), true),
            std::nullopt)
      << "8888 under 7e3";
}

class EdramWriterTest : public ::testing::Test {
 protected:
  GuestSurface& Add(std::uint32_t address, GuestSurface surface, std::uint64_t stamp,
                    bool depth = false) {
    auto record = std::make_unique<GuestSurface>(surface);
    record->address = address;
    record->last_write_stamp = stamp;
    record->depth = depth;
    GuestSurface& added = *record;
    // The move leaves record null, so the reference is taken first. The surface stays at its heap
    // address while the map grows, but a second Add at the same address would replace it.
    surfaces_[address] = std::move(record);
    return added;
  }
  SurfaceMap surfaces_;
};

TEST_F(EdramWriterTest, TheNewestOverlappingColourWriterIsFoundOncePerWrite) {
  // Stamps order the writes. The surface at tile 5000 lies beyond the target's tiles 0 to 719, so
  // its higher stamp 9 does not hide the scene's 5.
  GuestSurface& target = Add(0x10, Surface(kGuestFormat8888, 0, 1280, 720), 2);
  GuestSurface& scene = Add(0x20, Surface(kGuestFormat7e3, 0, 1280, 720), 5);
  GuestSurface& apart = Add(0x30, Surface(kGuestFormat8888, 5000, 1280, 720), 9);
  Add(0x40, Surface(22, 0, 1280, 720), 10, true);

  EXPECT_EQ(FindEdramWriter(target, surfaces_), &scene) << "a depth surface is no writer";
  EXPECT_EQ(FindEdramWriter(target, surfaces_), nullptr) << "nothing written since the check";

  apart.last_write_stamp = 11;
  EXPECT_EQ(FindEdramWriter(target, surfaces_), &scene) << "any write brings a new check";

  // 640x360 takes 8 x 23 = 184 tiles, 700 to 883; sharing only 700 to 719 with the target is
  // enough.
  GuestSurface& shadow = Add(0x50, Surface(kGuestFormat8888, 700, 640, 360), 12);
  EXPECT_EQ(FindEdramWriter(target, surfaces_), &shadow) << "the most recent writer";

  target.last_write_stamp = 13;
  EXPECT_EQ(FindEdramWriter(target, surfaces_), nullptr) << "the target itself is newest";
  scene.last_write_stamp = 14;
  EXPECT_EQ(FindEdramWriter(target, surfaces_), &scene);
}

}  // namespace
}  // namespace tw::native
