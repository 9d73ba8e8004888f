// Reads of guest memory for the renderer's registry and capture. Guest objects and the data they
// name come from the game: every range is checked against the running kernel state's guest
// memory before a byte of it is read.
#pragma once

#include <cstdint>
#include <optional>

namespace tw::native {

// Host address of the guest range [address, address + size) when it lies inside one heap and is
// backed (the physical views always are, other heaps where allocated); null otherwise, and null
// without a running kernel state.
const std::uint8_t* GuestRange(std::uint32_t address, std::uint32_t size);

// Host address of the guest range as the renderer's uploads address guest data: addresses below
// 0x20000000 are physical, and the range must stay inside the 512 MiB of physical memory;
// higher addresses as GuestRange. Null when the range is empty or not all readable.
const std::uint8_t* UploadSourceRange(std::uint32_t address, std::uint64_t size);

// The big-endian word at a guest address, in host order; none when it is not readable.
std::optional<std::uint32_t> ReadGuestWord(std::uint32_t address);

// The big-endian word at a guest address, unchecked: for addresses that GuestRange accepted.
std::uint32_t LoadGuestWord(const std::uint8_t* host);

}  // namespace tw::native
