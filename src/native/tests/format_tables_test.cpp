/*
 * Pins the tables that turn guest vertex and surface formats into host ones. Vertex data goes in
 * two steps: an element type or a fetch format gives a small type index, and that index with a
 * usage gives the DXGI format. Surface formats take a separate path, straight from the guest value
 * to a class and a host format.
 */
#include "native_renderer/format_tables.h"

#include <gtest/gtest.h>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {
namespace {

struct VertexFormatCase {
  std::uint8_t type_index;
  std::uint8_t usage;
  std::uint32_t dxgi;
};

TEST(FormatTablesTest, VertexFormatsFollowTheUsageColumnAndTheSpecialCases) {
  // The same type index can give different formats by usage: type 8 is UNORM for a normal but UINT
  // for a blend weight. The last four rows expect 0, DXGI_FORMAT_UNKNOWN, which covers indices
  // without a format as well as 200, far outside the table.
  const VertexFormatCase cases[] = {
      {0, kUsagePosition, DXGI_FORMAT_R32_FLOAT},
      {0, kUsageBlendWeight, DXGI_FORMAT_R32_UINT},
      {2, kUsageNormal, DXGI_FORMAT_R32G32B32_UINT},
      {3, kUsageColor, DXGI_FORMAT_R32G32B32A32_FLOAT},
      // Type 4: BLENDINDICES is not an integer usage, so it reads the first column.
      {4, kUsageBlendIndices, DXGI_FORMAT_B8G8R8A8_UNORM},
      {4, kUsageTangent, DXGI_FORMAT_R8G8B8A8_UINT},
      {5, kUsageBlendIndices, DXGI_FORMAT_R8G8B8A8_UNORM},
      {5, kUsageTexcoord, DXGI_FORMAT_R8G8B8A8_UINT},
      {6, kUsageNormal, DXGI_FORMAT_R16G16_SINT},
      {8, kUsageColor, DXGI_FORMAT_R8G8B8A8_UNORM},
      {8, kUsageNormal, DXGI_FORMAT_R8G8B8A8_UNORM},
      {8, kUsageBlendWeight, DXGI_FORMAT_R8G8B8A8_UINT},
      {10, kUsageBinormal, DXGI_FORMAT_R16G16B16A16_SNORM},
      {15, kUsageTexcoord, DXGI_FORMAT_R16G16_FLOAT},
      {15, kUsageNormal, DXGI_FORMAT_R16G16_UINT},
      {16, kUsageBinormal, DXGI_FORMAT_R16G16B16A16_UINT},
      {13, kUsagePosition, 0},
      {14, kUsageTexcoord, 0},
      {17, kUsagePosition, 0},
      {200, kUsageColor, 0},
  };
  for (const VertexFormatCase& c : cases) {
    // The casts to int matter because a std::uint8_t would be streamed as a character.
    EXPECT_EQ(VertexFormatToDxgi(c.type_index, c.usage), c.dxgi)
        << "type " << int{c.type_index} << " usage " << int{c.usage};
  }
}

TEST(FormatTablesTest, ElementTypesAndFetchFormatsGiveTypeIndices) {
  EXPECT_EQ(ElementTypeIndex(0x002A23B9), 2);
  EXPECT_EQ(ElementTypeIndex(0x001A2286), 5);
  EXPECT_EQ(ElementTypeIndex(0x001A2386), 5);
  EXPECT_EQ(ElementTypeIndex(0x001A2186), 8);
  EXPECT_EQ(ElementTypeIndex(0x002C235F), 15);
  EXPECT_EQ(ElementTypeIndex(0x001A2360), 16);
  // An unknown element type gives 17, and the test above expects no DXGI format for that index.
  EXPECT_EQ(ElementTypeIndex(0x12345678), 17);

  struct FetchCase {
    std::uint32_t format;
    bool is_signed;
    bool integer;
    std::uint8_t type_index;
  };
  // The flags choose among indices for one fetch format: 25 gives 11 unsigned, 9 signed, and 6
  // when signed and integer. Formats 0 and 63 give the same 17 as an unknown element type.
  const FetchCase fetch_cases[] = {
      {4, false, false, 14},  {7, true, true, 14},    {6, false, false, 4},   {6, false, true, 5},
      {25, true, false, 9},   {25, false, false, 11}, {25, true, true, 6},    {26, true, false, 10},
      {26, false, false, 12}, {26, false, true, 7},   {31, false, false, 15}, {32, true, true, 16},
      {36, false, false, 0},  {37, false, false, 1},  {38, false, false, 3},  {57, false, false, 2},
      {0, false, false, 17},  {63, false, false, 17},
  };
  for (const FetchCase& c : fetch_cases) {
    EXPECT_EQ(FetchFormatToVertexType(c.format, c.is_signed, c.integer), c.type_index)
        << "format " << c.format;
  }
}

TEST(FormatTablesTest, SurfaceFormatsByTheirLowSixBits) {
  struct Case {
    std::uint32_t guest_format;
    std::uint32_t format_class;
    std::uint32_t dxgi;
    bool depth;
    bool mapped;
  };
  // 0x80000017 has the low six bits 0x17 = 23, a depth format, so the high bit must not matter.
  // Format 24 gets the same class and host format as 6, so only HasSurfaceHostMapping tells that
  // fallback from a real mapping.
  const Case cases[] = {
      {6, 0, DXGI_FORMAT_R8G8B8A8_UNORM, false, true},
      {2, 4, DXGI_FORMAT_R8_UNORM, false, true},
      {26, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, false, true},
      {63, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, false, true},
      {31, 2, DXGI_FORMAT_R16G16_FLOAT, false, true},
      {36, 3, DXGI_FORMAT_R32_FLOAT, false, true},
      // Depth surfaces name the typed depth formats: 45 and 40.
      {22, 5, DXGI_FORMAT_D24_UNORM_S8_UINT, true, true},
      {0x80000017, 6, DXGI_FORMAT_D32_FLOAT, true, true},
      {24, 0, DXGI_FORMAT_R8G8B8A8_UNORM, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatClassOf(c.guest_format), c.format_class) << c.guest_format;
    const SurfaceHostFormat host = SurfaceFormatOf(c.guest_format);
    EXPECT_EQ(host.dxgi_format, c.dxgi) << c.guest_format;
    EXPECT_EQ(host.depth, c.depth) << c.guest_format;
    EXPECT_EQ(HasSurfaceHostMapping(c.guest_format), c.mapped) << c.guest_format;
  }
}

}  // namespace
}  // namespace tw::native
