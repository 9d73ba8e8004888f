// The guest resource registry: one record per guest surface, buffer, vertex declaration and
// shader, registered after the game's creation functions ran and looked up by the guest
// addresses the game binds; the device block address; releases. A record that leaves its map is
// retired, not destroyed, until the next frame starts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "guest_records.h"
#include "registry_state.h"

namespace tw::native {

// The guest's pointer to its Direct3D device block (the same address in both builds).
inline constexpr std::uint32_t kDevicePointerAddress = 0x842AE74C;

// After the game's device creation: records the device block address.
void OnCreateDevice();
// The guest address of the device block; 0 until OnCreateDevice found one.
std::uint32_t DeviceBlockAddress();

// After the game's surface creation (r3 to r7 on entry, the created surface).
void OnCreateSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                     std::uint32_t r6, std::uint32_t parameters, std::uint32_t surface);

// After the game's buffer creation: registers the buffer object of the kind.
void RegisterBuffer(std::uint32_t object, std::uint8_t kind);
void RegisterVertexBuffer(std::uint32_t object);
void RegisterIndexBuffer(std::uint32_t object);

// What a guest buffer header says about its data.
struct BufferHeader {
  std::uint32_t data_address;
  std::uint32_t size;
  std::uint32_t endian;
  bool index32;
};
// Reads the header of a buffer object of the kind; none when it is not readable guest memory.
std::optional<BufferHeader> ReadBufferHeader(std::uint32_t object, std::uint8_t kind);

// After the game's vertex declaration creation (element array, created declaration).
void OnCreateVertexDeclaration(std::uint32_t elements, std::uint32_t declaration);

// Registers a shader record (made by OnCreateShader); an older record of its address is retired.
void StoreShader(std::unique_ptr<GuestShader> shader);

// After the game released an object whose reference count was count before: with the last
// reference gone, the object's records leave their maps.
void OnRelease(std::uint32_t object, std::uint32_t count);

// After the game unlocked an object: a registered buffer, or the texture of a registered texture
// object, must be uploaded again.
void MarkDirty(std::uint32_t object);

// Lookups by guest address; null for 0 and for unknown addresses. The records stay valid until
// the frame after they leave their maps. Do not call with the registry mutex held.
GuestBuffer* FindBuffer(std::uint32_t object);
GuestSurface* FindSurface(std::uint32_t surface);
GuestShader* FindShader(std::uint32_t shader);
GuestVertexDecl* FindVertexDeclaration(std::uint32_t declaration);

// The records retired since the last call, for the frame start to free.
RetiredRecords TakeRetiredRecords();

}  // namespace tw::native
