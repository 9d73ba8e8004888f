// From the game's texture objects and fetch constants to the texture cache's records: the fetch
// key, the physical form of fetch-constant addresses, and the texture-object map.
#pragma once

#include <array>
#include <cstdint>

#include "guest_records.h"

namespace tw::native {

using TextureFetch = std::array<std::uint32_t, 6>;

// The fetch constant of a guest texture object: six big-endian words from +28.
inline constexpr std::uint32_t kTextureObjectFetchOffset = 28;

// The physical form of a fetch-constant address word: below 0x20000000 it stays; above, its page
// bits become the page in the 512 MiB of physical memory (0x1000 further on from 0xE0000000 up,
// wrapping inside the 512 MiB), and its low 12 bits stay.
std::uint32_t PhysicalAddressWord(std::uint32_t word);

// The fetch constant with its base address (word 1) and, when it has one, its mip address
// (word 5) in physical form.
TextureFetch PhysicalFetch(const TextureFetch& fetch);

// The texture cache key of a fetch constant in physical form: XXH3-64 of the fields that name
// the texture's memory and shape.
std::uint64_t TextureFetchKey(const TextureFetch& physical_fetch);

// The record of a texture fetch constant (host order), made on the first call for its key; a
// guest texture object (not 0) is remembered under the key. Null, storing no record, for a
// fetch constant that can never be drawn: not of texture type, a format the runtime does not
// describe or of less than a byte per block, or neither a pitch nor the tiled flag. A record
// that the runtime cannot prepare or that has no host format is kept (and reported once), and
// never drawn.
GuestTexture* InitTextureFromFetch(const TextureFetch& fetch, std::uint32_t object);

// The record of a guest texture object through its fetch constant; null for 0, and for an
// object outside guest memory (with a budgeted warning).
GuestTexture* TextureForObject(std::uint32_t object);

// After the game's texture creation: makes the created object known.
void OnCreateTexture(std::uint32_t object);

}  // namespace tw::native
