/*
 * Checks that an upload ring allocation rounds the offset up to the alignment and succeeds only
 * when its end stays inside the ring.
 */
#include "native_renderer/upload_ring.h"

#include <gtest/gtest.h>

#include <optional>

namespace tw::native {
namespace {

TEST(UploadRingTest, AllocationsFitOnlyWhenTheyEndInsideTheRing) {
  const struct {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t alignment;
    std::optional<std::uint64_t> start;
  } cases[] = {
      {0, kUploadRingSize, 16, 0},
      {5, 16, 16, 16},
      {513, 4, 512, 1024},
      {kUploadRingSize - 16, 16, 16, kUploadRingSize - 16},
      {kUploadRingSize - 15, 16, 16, std::nullopt},
      {kUploadRingSize - 31, 16, 16, kUploadRingSize - 16},
      {kUploadRingSize, 0, 16, kUploadRingSize},
      {3, ~0ull, 16, std::nullopt},
      {3, ~0ull - 8, 16, std::nullopt},
  };
  // Sizes near 2^64 would wrap: 16 + ~0ull is 15, which a plain comparison of the end with the
  // ring's size would accept.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " + " << c.size);
    UploadRing ring;
    ring.offset = c.offset;
    EXPECT_EQ(ring.Allocate(c.size, c.alignment), c.start);
    EXPECT_EQ(ring.offset, c.start ? *c.start + c.size : c.offset) << "a failure moves nothing";
  }
}

}  // namespace
}  // namespace tw::native
