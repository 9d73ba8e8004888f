// The format tables that turn the game's vertex element types, vertex fetch formats and surface
// formats into the renderer's type indices and DXGI formats. Pure functions.
#pragma once

#include <cstdint>

namespace tw::native {

// Vertex usages of the guest declarations and fetches.
enum : std::uint8_t {
  kUsagePosition = 0,
  kUsageBlendWeight = 1,
  kUsageBlendIndices = 2,
  kUsageNormal = 3,
  kUsagePointSize = 4,
  kUsageTexcoord = 5,
  kUsageTangent = 6,
  kUsageBinormal = 7,
  kUsageTessFactor = 8,
  kUsagePositionT = 9,
  kUsageColor = 10,
  kUsageFog = 11,
  kUsageDepth = 12,
  kUsageSample = 13,
};

// The semantic name of a usage ("POSITION" ... "SAMPLE"); null above 13.
const char* UsageName(std::uint8_t usage);

// The type index of a guest vertex element type; 17 (no host format) for unknown types.
std::uint8_t ElementTypeIndex(std::uint32_t element_type);

// The DXGI format that a vertex element of the type index and usage is read as; 0 for none.
// BLENDWEIGHT, NORMAL, TANGENT and BINORMAL are read as integers and decoded by the shaders.
std::uint32_t VertexFormatToDxgi(std::uint8_t type_index, std::uint8_t usage);

// The type index of a Xenos vertex fetch format (6 bits) with its signed and integer bits.
std::uint8_t FetchFormatToVertexType(std::uint32_t fetch_format, bool is_signed, bool integer);

// The format class (0 to 6) of a guest surface format, by its low 6 bits.
std::uint32_t FormatClassOf(std::uint32_t guest_format);

struct SurfaceHostFormat {
  std::uint32_t dxgi_format;
  bool depth;
};
// The host format of a surface of the guest format, and whether it is a depth surface.
SurfaceHostFormat SurfaceFormatOf(std::uint32_t guest_format);
// Whether the guest format's texture format has a host mapping (others are drawn as RGBA8).
bool HasSurfaceHostMapping(std::uint32_t guest_format);

}  // namespace tw::native
