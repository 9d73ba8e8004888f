// The quad-list and triangle-fan index lists, read from the upload ring they are written into.
#include "native_renderer/index_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "context_test_support.h"
#include "native_renderer/renderer_counters.h"

namespace tw::native {
namespace {

using testing::ContextTest;

// The indices at a GPU address of the context's current ring.
std::vector<std::uint32_t> RingIndices(RenderContext& context, std::uint64_t gpu_address,
                                       std::uint32_t count) {
  // The address must come from the ring that is current now, because its distance from the ring's
  // start is used as the offset into the mapped memory.
  UploadRing& ring = CurrentUploadRing(context);
  const auto* first = reinterpret_cast<const std::uint32_t*>(
      ring.mapped + (gpu_address - ring.resource->GetGPUVirtualAddress()));
  // Pointers cannot become index values, so the braces pick the constructor that takes a range and
  // copy count indices; a count of 0 gives an empty vector.
  return {first, first + count};
}

// Vertices are taken in fours, each giving indices 0, 1, 2 and 0, 2, 3 from its first vertex, so 7
// vertices make one quad and 3 make none.
TEST_F(ContextTest, QuadListsBecomeTwoTrianglesPerQuad) {
  RenderContext context;
  ASSERT_TRUE(InitContext(context));
  const struct {
    std::uint32_t vertices;
    std::vector<std::uint32_t> indices;
  } cases[] = {
      {4, {0, 1, 2, 0, 2, 3}},
      {7, {0, 1, 2, 0, 2, 3}},  // the last three vertices are dropped
      {8, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
      {3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vertices);
    UploadRing& ring = CurrentUploadRing(context);
    ring.offset = 5;
    const std::uint64_t bytes_before = CurrentFrameCounters().bytes_uploaded;
    // Starts at a wrong value to show that the count is written even when there is nothing to
    // draw.
    std::uint32_t count = 99;
    const std::uint64_t address = UploadQuadIndices(context, c.vertices, count);
    ASSERT_NE(address, 0u) << "no vertices to draw still gives an address";
    EXPECT_EQ(address, ring.resource->GetGPUVirtualAddress() + 16) << "placed at a multiple of 16";
    ASSERT_EQ(count, c.indices.size());
    EXPECT_EQ(RingIndices(context, address, count), c.indices);
    EXPECT_EQ(CurrentFrameCounters().bytes_uploaded - bytes_before, 4 * c.indices.size());
  }
}

// A fan of n vertices gives n - 2 triangles, all sharing the first. Without guest indices the
// vertex numbers are used; otherwise the big-endian guest values are swapped and widened to 32
// bits, so the bytes 01 07 become 0x107 and FF FE becomes 0xFFFE without a sign.
TEST_F(ContextTest, TriangleFansBecomeTrianglesAroundTheFirstVertex) {
  RenderContext context;
  ASSERT_TRUE(InitContext(context));
  const std::uint8_t guest16[] = {0x00, 0x09, 0x00, 0x08, 0x01, 0x07, 0xFF, 0xFE};
  const std::uint8_t guest32[] = {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 2, 0x80, 0, 0, 3};
  const struct {
    std::uint32_t vertices;
    const std::uint8_t* guest;
    bool index32;
    std::vector<std::uint32_t> indices;
  } cases[] = {
      {5, nullptr, false, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {3, nullptr, false, {0, 1, 2}},
      {4, guest16, false, {9, 8, 0x107, 9, 0x107, 0xFFFE}},
      {3, guest32, true, {0x10000, 2, 0x80000003}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vertices);
    std::uint32_t count = 0;
    const std::uint64_t address = UploadFanIndices(context, c.vertices, c.guest, c.index32, count);
    ASSERT_NE(address, 0u);
    ASSERT_EQ(count, c.indices.size());
    EXPECT_EQ(RingIndices(context, address, count), c.indices);
  }
  // Unlike the quad list, a fan too short for a triangle returns no address.
  for (std::uint32_t vertices : {0u, 2u}) {
    std::uint32_t count = 99;
    EXPECT_EQ(UploadFanIndices(context, vertices, nullptr, false, count), 0u);
    EXPECT_EQ(count, 0u);
  }
}

TEST_F(ContextTest, IndexListsThatDoNotFitLeaveTheRingAlone) {
  RenderContext context;
  ASSERT_TRUE(InitContext(context));
  UploadRing& ring = CurrentUploadRing(context);
  std::uint32_t count = 0;
  ring.offset = kUploadRingSize - 48;  // exactly two quads' twelve indices
  EXPECT_NE(UploadQuadIndices(context, 8, count), 0u);
  EXPECT_EQ(ring.offset, kUploadRingSize);
  // One byte later the start rounds up to the end of the ring, leaving no room for the 48 bytes. A
  // failed upload sets the count to 0 and does not move the offset.
  ring.offset = kUploadRingSize - 47;
  EXPECT_EQ(UploadQuadIndices(context, 8, count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ring.offset, kUploadRingSize - 47);
  ring.offset = kUploadRingSize - 12;  // three indices fit, but not after rounding up to 16
  EXPECT_EQ(UploadFanIndices(context, 3, nullptr, false, count), 0u);
  EXPECT_EQ(ring.offset, kUploadRingSize - 12);

  // Counts whose index lists would not fit in 32 bits fail instead of wrapping.
  ring.offset = 0;
  // 0x3FFFFFFF quads need 0x17FFFFFFA indices, and the fan below needs 0x2FFFFFFF7.
  EXPECT_EQ(UploadQuadIndices(context, 0xFFFFFFFF, count), 0u);
  EXPECT_EQ(UploadFanIndices(context, 0xFFFFFFFF, nullptr, false, count), 0u);
  EXPECT_EQ(ring.offset, 0u);
}

}  // namespace
}  // namespace tw::native
