// The images of a frame dump: readbacks queued while the dump frame is recorded, and their files
// (binary PPM, plus the raw texels of the float formats), written once the GPU has finished the
// frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "com_ptr.h"

namespace tw::native {

struct PendingReadback {
  std::string name;  // the file name's part after "f{frame}_"
  ComPtr<ID3D12Resource> buffer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t row_pitch = 0;  // bytes from one row to the next in the buffer
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
};

// The images queued for the dump frame, in capture order; guarded by the recording lock.
std::vector<PendingReadback>& PendingReadbacks();

// Bytes per pixel of a format the dump writes; 0 for the others, which are not captured.
std::uint32_t DumpBytesPerPixel(DXGI_FORMAT format);
// Bytes per row of a readback of the width: 256-byte aligned, as texture copies require.
std::uint64_t DumpRowPitch(std::uint32_t width, DXGI_FORMAT format);

// A half float as the dump reads it: exponent 31 (infinities and NaNs) as 1e9 with the sign.
float DumpHalfToFloat(std::uint16_t half);
// One 8-bit channel of a float: 255 above 1, 0 for NaN, else the value clamped at 0 times 255.
std::uint8_t DumpChannel(float value);

// The whole binary PPM file of an image whose rows (row_pitch apart) hold pixels of the format.
std::vector<std::uint8_t> PpmFile(const std::uint8_t* rows, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t row_pitch,
                                  DXGI_FORMAT format);
// The rows without their alignment, as the GPU wrote them.
std::vector<std::uint8_t> RawFile(const std::uint8_t* rows, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t row_pitch,
                                  DXGI_FORMAT format);
// Whether the raw file is written beside the PPM (the two float formats).
bool DumpWritesRaw(DXGI_FORMAT format);

// Writes the bytes to the file; false when it cannot be written whole.
bool WriteDumpFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Writes "f{frame}_{name}.raw" and "f{frame}_{name}.ppm" of every pending image into the folder
// (the GPU must have finished with the buffers); an entry whose buffer cannot be mapped gets no
// files. Returns the number of PPM files written.
std::uint32_t WritePendingImages(const std::filesystem::path& folder, std::uint32_t frame);

// Empties the pending list. Buffers the GPU may still write go through the deferred release;
// after the frame's fence they are released at once.
void ReleasePendingReadbacks(bool gpu_done);

}  // namespace tw::native
