// The raw textures of a frame dump: the guest data of each texture the dump frame sampled, behind
// a 64-byte header that says how to read it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "guest_records.h"

namespace tw::native {

// Textures with more guest data than this are not written.
inline constexpr std::uint64_t kDumpTextureLimit = 0x4000000;

// The header of a texture file (16 little-endian words) and the guest data that follows it.
struct TextureDumpLayout {
  std::array<std::uint32_t, 16> header{};
  std::uint32_t base_address = 0;  // physical, or virtual from 0x20000000 up
  std::uint64_t data_bytes = 0;    // faces x face bytes
};
// None for a texture that is not written: not prepared, no format description, no size or
// more than kDumpTextureLimit bytes.
std::optional<TextureDumpLayout> DescribeTextureDump(const GuestTexture& texture);

// "f{frame}_tex_{object:08X}_{width}x{height}_f{format}.bin"
std::string TextureDumpName(std::uint32_t frame, std::uint32_t object, const GuestTexture& texture);

// Writes the file of every texture in the dump's texture list into the folder and empties the
// list; returns the number of files written.
std::uint32_t WriteTextureDumps(const std::filesystem::path& folder, std::uint32_t frame);

}  // namespace tw::native
