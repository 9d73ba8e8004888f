// Turns the elements of a guest vertex declaration into the record's Direct3D 12 input layout,
// its texcoord swap mask, normal mode and layout key. Pure: the caller reads the guest array.
#pragma once

#include <cstdint>
#include <vector>

#include "guest_records.h"

namespace tw::native {

// At most this many guest elements are read from one declaration.
inline constexpr std::uint32_t kMaxDeclarationElements = 32;
// Guest vertex elements are 12 bytes apart; a stream of 0xFF ends the array.
inline constexpr std::uint32_t kGuestVertexElementSize = 12;
inline constexpr std::uint16_t kEndOfElements = 0xFF;
// The input slot of the fill-in elements, which no draw binds.
inline constexpr std::uint32_t kFillInSlot = 15;

// The packed element of one 12-byte big-endian guest vertex element.
PackedVertexElement UnpackGuestElement(const std::uint8_t* element);

// Fills layout, texcoord swap, normal mode and layout key of a record whose elements are set.
void BuildInputLayout(GuestVertexDecl& declaration);

}  // namespace tw::native
