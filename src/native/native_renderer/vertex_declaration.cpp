#include "vertex_declaration.h"

#include <xxhash.h>

#include <cstring>

#include "format_tables.h"

namespace tw::native {
namespace {

struct FillIn {
  std::uint8_t usage;
  std::uint8_t usage_index;
  DXGI_FORMAT format;
};

// Semantics a vertex shader may read that the declaration does not supply.
constexpr FillIn kFillIns[] = {
    {kUsagePosition, 0, DXGI_FORMAT_R32_FLOAT},   {kUsageTexcoord, 0, DXGI_FORMAT_R32_FLOAT},
    {kUsageTexcoord, 1, DXGI_FORMAT_R32_FLOAT},   {kUsageColor, 0, DXGI_FORMAT_R32_FLOAT},
    {kUsageNormal, 0, DXGI_FORMAT_R32_UINT},      {kUsageTangent, 0, DXGI_FORMAT_R32_UINT},
    {kUsageBinormal, 0, DXGI_FORMAT_R32_UINT},    {kUsageBlendIndices, 0, DXGI_FORMAT_R32_UINT},
    {kUsageBlendWeight, 0, DXGI_FORMAT_R32_UINT},
};

// An exact comparison is enough because the names on both sides come from UsageName.
bool HasSemantic(const std::vector<D3D12_INPUT_ELEMENT_DESC>& layout, const char* name,
                 std::uint32_t index) {
  for (const D3D12_INPUT_ELEMENT_DESC& element : layout) {
    if (element.SemanticIndex == index && std::strcmp(element.SemanticName, name) == 0) {
      return true;
    }
  }
  return false;
}

// The offset is in bytes. The last field, the instance step rate, has to be 0 for per-vertex data.
D3D12_INPUT_ELEMENT_DESC InputElement(const char* name, std::uint32_t index, std::uint32_t format,
                                      std::uint32_t slot, std::uint32_t offset) {
  return {name, index,  static_cast<DXGI_FORMAT>(format),
          slot, offset, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
          0};
}

// Texcoord element types whose components are 16 bits wide.
bool HasSixteenBitComponents(std::uint8_t type_index) {
  switch (type_index) {
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
    case 16:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Reads bytes 0 to 10, which must be readable. Stream, offset and type are assembled byte by byte,
// so the host's byte order does not matter: 00 01 00 0C gives stream 1 and offset 12.
PackedVertexElement UnpackGuestElement(const std::uint8_t* element) {
  const auto stream = static_cast<std::uint16_t>(element[0] << 8 | element[1]);
  const auto offset = static_cast<std::uint16_t>(element[2] << 8 | element[3]);
  const std::uint32_t type = std::uint32_t{element[4]} << 24 | std::uint32_t{element[5]} << 16 |
                             std::uint32_t{element[6]} << 8 | element[7];
  return PackedVertexElement::Make(stream, offset, ElementTypeIndex(type), element[8], element[9],
                                   element[10]);
}

void BuildInputLayout(GuestVertexDecl& declaration) {
  // Everything derived is reset first, so the function can run again on the same declaration.
  declaration.layout.clear();
  declaration.texcoord_swap = 0;
  declaration.normal_mode = 0;
  for (const PackedVertexElement& element : declaration.elements) {
    const char* name = UsageName(element.usage());
    // An element skipped here or below leaves its semantic open, and the fill-ins may then supply
    // it.
    if (!name || element.stream() >= 2) continue;
    const std::uint32_t format = VertexFormatToDxgi(element.type_index(), element.usage());
    if (format == DXGI_FORMAT_UNKNOWN) continue;
    // Direct3D 12 does not allow a semantic twice in a layout. The first element wins, and a later
    // duplicate does not affect the flags below either.
    if (HasSemantic(declaration.layout, name, element.usage_index())) continue;
    declaration.layout.push_back(
        InputElement(name, element.usage_index(), format, element.stream(), element.offset()));
    const std::uint8_t usage = element.usage();
    if (usage == kUsageNormal || usage == kUsageTangent || usage == kUsageBinormal) {
      // There is one mode for the whole declaration: if normal, tangent and binormal use both
      // types, the last one accepted decides.
      if (element.type_index() == 15) declaration.normal_mode = 21;
      if (element.type_index() == 16) declaration.normal_mode = 20;
    }
    // The mask has a bit for texcoord indices 0 to 31; a larger index cannot be swapped.
    if (usage == kUsageTexcoord && HasSixteenBitComponents(element.type_index()) &&
        element.usage_index() < 32) {
      // Texcoord index 3 sets bit 3, so the mask gains 0x8.
      declaration.texcoord_swap |= 1u << element.usage_index();
    }
  }
  // Pipeline creation fails when a shader reads a semantic the layout lacks. Fill-ins run last so
  // that they never displace a real element, and they all read offset 0 of one slot kept for them.
  for (const FillIn& fill_in : kFillIns) {
    const char* name = UsageName(fill_in.usage);
    if (HasSemantic(declaration.layout, name, fill_in.usage_index)) continue;
    declaration.layout.push_back(
        InputElement(name, fill_in.usage_index, fill_in.format, kFillInSlot, 0));
  }
  // The hash covers the elements and not the layout, whose descriptors contain name pointers.
  // Skipped elements and their order count too, so equal layouts can have different keys.
  declaration.layout_key = XXH3_64bits(declaration.elements.data(),
                                       declaration.elements.size() * sizeof(PackedVertexElement));
}

}  // namespace tw::native
