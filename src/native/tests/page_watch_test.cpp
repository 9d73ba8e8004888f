// The page-watch list and the physical form of watched guest addresses.
#include "native_renderer/page_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "native_renderer/guest_records.h"

namespace tw::native {
namespace {

TEST(PageWatchTest, OnlyPhysicalMemoryIsWatchedAndItsAddressIsPhysical) {
  const struct {
    std::uint32_t address;
    std::uint32_t length;
    std::optional<std::uint32_t> start;
  } cases[] = {
      {0x00001234, 16, 0x00001234},
      {0xA0001000, 16, 0x00001000},
      {0xC0000010, 16, 0x00000010},
      {0xE0010000, 16, 0x00011000},  // the view at 0xE0000000 is a page further on
      {0x1FFFFFFC, 4, 0x1FFFFFFC},
      {0x1FFFFFFC, 8, std::nullopt},  // runs past the 512 MiB
      {0xBFFFFFF0, 0x20, std::nullopt},
      {0xFFFFF000, 1, std::nullopt},  // its shifted page is outside physical memory
      {0xFFFFFFFF, 0xFFFFFFFF, std::nullopt},
      {0x20000000, 16, std::nullopt},  // virtual memory cannot be watched
      {0x40000000, 16, std::nullopt},
      {0x9FFFFFFF, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.address << " + " << c.length);
    EXPECT_EQ(WatchablePhysicalStart(c.address, c.length), c.start);
  }
}

TEST(PageWatchTest, RemovingARecordsEntriesKeepsEveryOtherEntry) {
  GuestBuffer buffers[2];
  GuestTexture textures[2];
  PageWatchList list;
  list.Add({0x1000, 16, nullptr, &buffers[0]});
  list.Add({0x2000, 16, &textures[0], nullptr});
  list.Add({0x3000, 16, nullptr, &buffers[0]});
  list.Add({0x4000, 16, nullptr, &buffers[1]});
  list.Add({0x5000, 16, &textures[1], nullptr});
  list.Add({0x6000, 16, &textures[0], nullptr});

  EXPECT_EQ(list.Remove(&buffers[0]), 2u);
  EXPECT_EQ(list.Remove(static_cast<const GuestBuffer*>(nullptr)), 0u)
      << "texture entries have no buffer, and are not a null buffer's";
  EXPECT_EQ(list.Remove(&textures[0]), 2u);
  EXPECT_EQ(list.Remove(&textures[0]), 0u);
  std::vector<std::uint32_t> left;
  {
    std::lock_guard lock(list.mutex());
    for (const PageWatch& watch : list.EntriesLocked()) left.push_back(watch.physical_start);
  }
  // Each removal moved the last entry into its place.
  EXPECT_EQ(left, (std::vector<std::uint32_t>{0x4000, 0x5000}));

  {
    std::lock_guard lock(list.mutex());
    list.EraseLocked(0);
  }
  ASSERT_EQ(list.Size(), 1u);
  std::lock_guard lock(list.mutex());
  EXPECT_EQ(list.EntriesLocked()[0].texture, &textures[1]);
}

}  // namespace
}  // namespace tw::native
