/*
 * Translates guest format numbers through switches, in two chains. Vertex data goes from an
 * element type or a fetch format to a small type index, and from there, together with the usage,
 * to a DXGI format. Surfaces go from the low 6 bits of their format to a class and then to a host
 * format. The indices and classes are plain numbers shared between the switches, so a number
 * changed in one must be changed in the others.
 */
#include "format_tables.h"

#include <iterator>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native {
namespace {

// Indexed by the usage value, so the order must follow the kUsage constants: entry 10 is COLOR, as
// kUsageColor is 10.
constexpr const char* kUsageNames[] = {
    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT",
    "BINORMAL", "TESSFACTOR",  "POSITIONT",    "COLOR",  "FOG",   "DEPTH",    "SAMPLE"};

// Usages whose values the shaders decode from integers.
bool IsIntegerUsage(std::uint8_t usage) {
  return usage == kUsageBlendWeight || usage == kUsageNormal || usage == kUsageTangent ||
         usage == kUsageBinormal;
}

}  // namespace

const char* UsageName(std::uint8_t usage) {
  return usage < std::size(kUsageNames) ? kUsageNames[usage] : nullptr;
}

// The whole 32-bit value is matched, without a mask, so a type that differs in a single bit is
// unknown unless it is listed.
std::uint8_t ElementTypeIndex(std::uint32_t element_type) {
  switch (element_type) {
    case 0x002C83A4:
      return 0;
    case 0x002C23A5:
      return 1;
    case 0x002A23B9:
      return 2;
    case 0x001A23A6:
      return 3;
    case 0x00182886:
      return 4;
    case 0x001A2286:
    case 0x001A2386:
      return 5;
    case 0x002C2359:
      return 6;
    case 0x001A235A:
      return 7;
    case 0x001A2086:
    case 0x001A2186:
      return 8;
    case 0x002C2159:
      return 9;
    case 0x001A215A:
      return 10;
    case 0x002C2059:
      return 11;
    case 0x001A205A:
      return 12;
    case 0x002C235F:
      return 15;
    case 0x001A2360:
      return 16;
    default:
      return 17;
  }
}

// Only types 0 to 4, 15 and 16 follow the integer flag; 5 and 8 each test one usage, and the rest
// ignore the usage. A UINT format hands the shader the stored bits unconverted: type 2 is
// R32G32B32_FLOAT for POSITION but R32G32B32_UINT for NORMAL.
std::uint32_t VertexFormatToDxgi(std::uint8_t type_index, std::uint8_t usage) {
  const bool integer = IsIntegerUsage(usage);
  switch (type_index) {
    case 0:
      return integer ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R32_FLOAT;
    case 1:
      return integer ? DXGI_FORMAT_R32G32_UINT : DXGI_FORMAT_R32G32_FLOAT;
    case 2:
      return integer ? DXGI_FORMAT_R32G32B32_UINT : DXGI_FORMAT_R32G32B32_FLOAT;
    case 3:
      return integer ? DXGI_FORMAT_R32G32B32A32_UINT : DXGI_FORMAT_R32G32B32A32_FLOAT;
    case 4:
      // DXGI has no UINT format in BGRA order, so the integer read delivers the bytes in memory
      // order, with red and blue exchanged compared with the UNORM read.
      return integer ? DXGI_FORMAT_R8G8B8A8_UINT : DXGI_FORMAT_B8G8R8A8_UNORM;
    case 5:
      return usage == kUsageBlendIndices ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UINT;
    case 6:
      return DXGI_FORMAT_R16G16_SINT;
    case 7:
      return DXGI_FORMAT_R16G16B16A16_SINT;
    case 8:
      return usage == kUsageBlendWeight ? DXGI_FORMAT_R8G8B8A8_UINT : DXGI_FORMAT_R8G8B8A8_UNORM;
    case 9:
      return DXGI_FORMAT_R16G16_SNORM;
    case 10:
      return DXGI_FORMAT_R16G16B16A16_SNORM;
    case 11:
      return DXGI_FORMAT_R16G16_UNORM;
    case 12:
      return DXGI_FORMAT_R16G16B16A16_UNORM;
    case 15:
      return integer ? DXGI_FORMAT_R16G16_UINT : DXGI_FORMAT_R16G16_FLOAT;
    case 16:
      return integer ? DXGI_FORMAT_R16G16B16A16_UINT : DXGI_FORMAT_R16G16B16A16_FLOAT;
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

// For formats 25 and 26 the integer bit wins over the signed one: 26 gives 7 when integer,
// otherwise 10 when signed and 12 when not. Format 6 looks at the integer bit alone, and the
// others ignore both.
std::uint8_t FetchFormatToVertexType(std::uint32_t fetch_format, bool is_signed, bool integer) {
  switch (fetch_format) {
    case 4:
    case 7:
      // VertexFormatToDxgi has no case for 14, so these formats end as DXGI_FORMAT_UNKNOWN there.
      return 14;
    case 6:
      return integer ? 5 : 4;
    case 25:
      return integer ? 6 : (is_signed ? 9 : 11);
    case 26:
      return integer ? 7 : (is_signed ? 10 : 12);
    case 31:
      return 15;
    case 32:
      return 16;
    case 36:
      return 0;
    case 37:
      return 1;
    case 38:
      return 3;
    case 57:
      return 2;
    default:
      return 17;
  }
}

// Higher bits are ignored: 0x5A is format 26 and gives class 1. Class 0 covers format 6 as well as
// every unlisted format, so it does not tell whether a format is known.
std::uint32_t FormatClassOf(std::uint32_t guest_format) {
  switch (guest_format & 0x3F) {
    case 2:
      return 4;
    case 22:
      return 5;
    case 23:
      return 6;
    case 26:
    case 29:
    case 32:
    case 63:
      return 1;
    case 31:
      return 2;
    case 36:
      return 3;
    default:
      return 0;
  }
}

// Classes 5 and 6 are the depth ones: guest format 22 becomes class 5 and so D24_UNORM_S8_UINT
// with depth set.
SurfaceHostFormat SurfaceFormatOf(std::uint32_t guest_format) {
  switch (FormatClassOf(guest_format)) {
    case 1:
      return {DXGI_FORMAT_R16G16B16A16_FLOAT, false};
    case 2:
      return {DXGI_FORMAT_R16G16_FLOAT, false};
    case 3:
      return {DXGI_FORMAT_R32_FLOAT, false};
    case 4:
      return {DXGI_FORMAT_R8_UNORM, false};
    case 5:
      return {DXGI_FORMAT_D24_UNORM_S8_UINT, true};
    case 6:
      return {DXGI_FORMAT_D32_FLOAT, true};
    default:
      return {DXGI_FORMAT_R8G8B8A8_UNORM, false};
  }
}

// These are the formats listed in FormatClassOf plus 6, which falls to its default; a format added
// there belongs here too.
bool HasSurfaceHostMapping(std::uint32_t guest_format) {
  switch (guest_format & 0x3F) {
    case 2:
    case 6:
    case 22:
    case 23:
    case 26:
    case 29:
    case 31:
    case 32:
    case 36:
    case 63:
      return true;
    default:
      return false;
  }
}

}  // namespace tw::native
