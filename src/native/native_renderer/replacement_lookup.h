// From a guest texture to its replacement image: the format remap the replacement key uses, the
// base level decoded to RGBA8 for overlays, and the lookup that the replacement upload starts
// with. No Direct3D here: the upload takes the image this finds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "native_texrep.h"
#include "rex/graphics/texture_info.h"

namespace tw::native {

// Host bytes of the guest range [address, address + size), addresses translated as the renderer
// translates them (below 0x20000000 physical); null when the range is not all readable.
using GuestBytes = std::function<const std::uint8_t*(std::uint32_t address, std::uint64_t size)>;

// The format number the replacement key and the overlay decoder use: the 16-bit expand formats
// as their float forms, the formats sampled as 16-16-16-16 and 8-8-8-8 gamma as their plain
// forms (the guest bytes are the same); other formats unchanged.
std::uint32_t RemapReplacementFormat(std::uint32_t format);

// The texture's base level as RGBA8 (R, G, B, A, rows packed), width and height its size in
// texels. False for a (remapped) format without a CPU decoder (other than 8, 8-8-8-8, DXT1,
// DXT2/3, DXT4/5 and DXT5A) and when its guest bytes are not all readable.
bool DecodeGuestBaseRgba(const rex::graphics::TextureInfo& info, const GuestBytes& guest,
                         std::vector<std::uint8_t>& out, std::uint32_t& width,
                         std::uint32_t& height);

struct ReplacementMatch {
  std::uint64_t key;
  const texrep::Replacement* image;
};

// The replacement image for a plain 2D texture, found by the key of its guest data: fetch is
// the texture record's fetch constant (host order, addresses in physical form) and info what
// the runtime prepared from it. None when replacement is not active, the texture is not a
// single 2D level with its own storage (3D, cube, stacked, base in a packed mip tail, no base
// address), its guest bytes are not readable, or the folder has no usable image for the key.
// The caller checks the rest of what a replacement needs of the record (prepared, not a resolve
// target).
std::optional<ReplacementMatch> FindTextureReplacement(const std::array<std::uint32_t, 6>& fetch,
                                                       const rex::graphics::TextureInfo& info,
                                                       const GuestBytes& guest);

}  // namespace tw::native
