// Texture replacement: PNG files in the replacement folder, named after a texture's replacement
// key, stand in for the game's texture when the native renderer uploads it (with a mip chain
// made on the CPU), or are composited over it (overlays). The folder (texture_path, else
// "textures" beside the executable) is read once per process and every file is decoded at most
// once; the images then stay until the process ends.
//
// Files: "<16 hex digits>[anything].png" replaces the texture of that key, and a stem ending in
// ".overlay" makes the file an overlay (names compared without regard to case). The key is
// XXH64 of the base level's guest bytes with the seed (width << 40) ^ (height << 20) ^ format.
// Overlay alpha: 0 shows the game's texel (resampled to the overlay's size), 1 gives
// transparent black, 2 to 255 the overlay's texel as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tw::native::texrep {

// A decoded replacement image with its mip chain; never changed once made.
struct Replacement {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Level L holds max(1, width >> L) x max(1, height >> L) texels, 4 bytes each (R, G, B, A),
  // rows packed; level 0 is the image (composited, for an overlay).
  std::vector<std::vector<std::uint8_t>> levels;
};

// Fills bytes with the guest texture's base level as RGBA8 (rows packed) and sets its size;
// false when the texture cannot be decoded.
using GuestDecode = std::function<bool(std::vector<std::uint8_t>& bytes, std::uint32_t& width,
                                       std::uint32_t& height)>;

// Whether the replacement folder holds any image; the first call reads the folder.
bool IsActive();

// The replacement key of a texture: data is its base level as it lies in guest memory, width
// and height its size in texels, format its Xenos format number (after the replacement remap).
// A null data pointer hashes no bytes.
std::uint64_t ComputeKey(const void* data, std::size_t size, std::uint32_t width,
                         std::uint32_t height, std::uint32_t format);

// The image for a key, or null when there is none or its file could not be used (reported once).
// decode_guest is called only for an overlay that has not been made yet. The image stays valid
// until the process ends.
const Replacement* Find(std::uint64_t key, const GuestDecode& decode_guest);

// Reads a file's stem: false when its first 16 characters are not hexadecimal digits.
bool ParseReplacementName(std::string_view stem, std::uint64_t& key, bool& overlay);

// Applies the overlay's alpha rule to each of its texels, with the guest image resampled
// (bilinear, pixel centres aligned, edges clamped) to the overlay's size. Nothing is changed
// when either image is empty.
void CompositeOverlay(const std::uint8_t* guest, std::uint32_t guest_width,
                      std::uint32_t guest_height, std::uint8_t* overlay,
                      std::uint32_t overlay_width, std::uint32_t overlay_height);

// Appends the mip levels (2 x 2 box averages) down to 1 x 1 to an image that holds level 0.
void BuildMipChain(Replacement& image);

}  // namespace tw::native::texrep
