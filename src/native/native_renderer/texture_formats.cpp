/*
 * Two switch tables turn a guest format number into a DXGI format and into a channel order, and
 * the mapping function combines the channel order with the swizzle in the texture's fetch
 * constant. The tables depend on each other: a channel order names components of the DXGI format
 * chosen for the same number, so a change to one needs a look at the other.
 */
#include "texture_formats.h"

#include <array>

namespace tw::native {
namespace {

// D3D12_SHADER_COMPONENT_MAPPING_ALWAYS_SET_BIT_AVOIDING_ZEROMEM_MISTAKES.
constexpr std::uint32_t kMappingAlwaysSet = 0x1000;
constexpr std::uint32_t kIdentityMapping = kMappingAlwaysSet | 0 | 1 << 3 | 2 << 6 | 3 << 9;
constexpr std::uint32_t kForceZero = 4;

// The host component that each guest channel (0 to 3) of the format reads.
std::array<std::uint32_t, 4> ChannelMap(std::uint32_t xenos_format) {
  switch (xenos_format) {
    case 2:
    case 22:
    case 23:
    case 36:
      return {0, 0, 0, 0};
    case 3:
    case 15:
      return {2, 1, 0, 3};
    case 4:
      return {2, 1, 0, 2};
    case 10:
      return {0, 1, 1, 1};
    default:
      return {0, 1, 2, 3};
  }
}

}  // namespace

std::uint32_t TextureHostFormat(std::uint32_t xenos_format) {
  switch (xenos_format) {
    case 2:
      return DXGI_FORMAT_R8_UNORM;
    case 3:
      return DXGI_FORMAT_B5G5R5A1_UNORM;
    case 4:
      return DXGI_FORMAT_B5G6R5_UNORM;
    case 6:
      return DXGI_FORMAT_R8G8B8A8_UNORM;
    case 10:
      return DXGI_FORMAT_R8G8_UNORM;
    case 15:
      return DXGI_FORMAT_B4G4R4A4_UNORM;
    case 18:
      return DXGI_FORMAT_BC1_UNORM;
    case 19:
      return DXGI_FORMAT_BC2_UNORM;
    case 20:
      return DXGI_FORMAT_BC3_UNORM;
    case 22:
    case 23:
    case 36:
      return DXGI_FORMAT_R32_FLOAT;
    case 29:
    case 32:
      return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case 38:
      return DXGI_FORMAT_R32G32B32A32_FLOAT;
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

std::uint32_t TextureComponentMapping(const GuestTexture& texture) {
  if (!texture.prepared) return kIdentityMapping;
  // Four 3-bit selectors, lowest component first. For format 3 and the swizzle 0x688 the selectors
  // are 0, 1, 2, 3, the channel map turns them into 2, 1, 0, 3, and the result is 0x160A.
  const std::uint32_t swizzle = (texture.fetch.dword_3 >> 1) & 0xFFF;
  const std::array<std::uint32_t, 4> channels =
      ChannelMap(static_cast<std::uint32_t>(texture.info.format));
  std::uint32_t mapping = kMappingAlwaysSet;
  for (std::uint32_t component = 0; component < 4; ++component) {
    const std::uint32_t selector = (swizzle >> (3 * component)) & 7;
    std::uint32_t source;
    // Selectors 4 to 7 ask for a constant and only their low bit counts: 4 and 6 become source 4,
    // which Direct3D 12 reads as zero, 5 and 7 become source 5, which it reads as one. This holds
    // for resolve targets too.
    if (selector >= kForceZero) {
      source = kForceZero + (selector & 1);
    } else {
      source = texture.resolve_target ? component : channels[selector];
    }
    mapping |= source << (3 * component);
  }
  return mapping;
}

}  // namespace tw::native
