// The host copies of the game's vertex and index buffers: one Direct3D 12 buffer per guest
// buffer, refilled through the frame slot's upload ring with the byte swap of its kind when the
// guest data changed, and watched for guest writes while it is current.
#pragma once

#include <cstdint>

namespace tw::native {

struct GuestBuffer;
struct RenderContext;

// Data in the upload ring starts at a multiple of this.
inline constexpr std::uint64_t kBufferPlacementAlignment = 16;

enum class BufferSwap { kNone, kSwap16, kSwap32 };
// The swap of a buffer's data: index buffers by their index size (the endian field is not
// used), vertex buffers by the endian mode (0 none, 1 16-bit units, 2 and 3 32-bit words).
BufferSwap SwapOf(const GuestBuffer& buffer);
// Copies length bytes (a multiple of 4) with the swap.
void CopyBufferData(std::uint8_t* dest, const std::uint8_t* source, std::uint64_t length,
                    BufferSwap swap);

// Brings data address, size, index32 and endian up to date from the guest buffer header. A new
// range drops the buffer's page watch, a new size retires the host buffer (after the fence of the
// frame being recorded), and either sets dirty. False, with the record unchanged and a budgeted
// warning, when the header is not readable guest memory.
bool RefreshBuffer(GuestBuffer& buffer);

// Refreshes the record and makes its host buffer hold the guest data, in the vertex-buffer or
// index-buffer state, recording the copy on the context's open frame list; watches the data
// when it lies in physical memory. False when there is nothing to draw (size 0), the header or
// the data cannot be read, the host buffer cannot be created or the data does not fit in the
// upload ring; the record then stays dirty. Called under the recording lock.
bool UploadBuffer(RenderContext& context, GuestBuffer& buffer);

}  // namespace tw::native
