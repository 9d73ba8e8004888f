/*
 * Copies textures into CPU-readable buffers on the open frame list and later turns those buffers
 * into image files. QueueDumpReadback records the copy and adds an entry to the pending list,
 * WritePendingImages maps the entries and converts their rows, and ReleasePendingReadbacks empties
 * the list. The order matters, because a buffer holds no image until the GPU has run the recorded
 * copy. DumpBytesPerPixel decides which formats take part; a new format needs a case there and one
 * in PixelToRgb, or its PPM comes out black.
 */
#include "dump_images.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>

#include "debug_name.h"
#include "deferred_release.h"
#include "frame_dump.h"
#include "render_context.h"

namespace tw::native {
namespace {

using rex::ui::d3d12::BufferDesc;
using rex::ui::d3d12::HeapProperties;
using rex::ui::d3d12::Transition;

// Copied bytewise, since a pointer into a row carries no alignment promise for the wider type.
std::uint16_t LoadU16(const std::uint8_t* bytes) {
  std::uint16_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

float LoadF32(const std::uint8_t* bytes) {
  float value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// Red, green and blue of one pixel.
void PixelToRgb(const std::uint8_t* pixel, DXGI_FORMAT format, std::uint8_t* rgb) {
  switch (format) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      // Stops before the fourth half: alpha has no place in a PPM pixel.
      for (int channel = 0; channel < 3; ++channel) {
        rgb[channel] = DumpChannel(DumpHalfToFloat(LoadU16(pixel + 2 * channel)));
      }
      return;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      rgb[0] = pixel[0];
      rgb[1] = pixel[1];
      rgb[2] = pixel[2];
      return;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      // Blue comes first in memory in this format, so the outer channels change places.
      rgb[0] = pixel[2];
      rgb[1] = pixel[1];
      rgb[2] = pixel[0];
      return;
    case DXGI_FORMAT_R32_FLOAT:
      rgb[0] = rgb[1] = rgb[2] = DumpChannel(LoadF32(pixel));
      return;
    case DXGI_FORMAT_R8_UNORM:
      rgb[0] = rgb[1] = rgb[2] = pixel[0];
      return;
    default:
      rgb[0] = rgb[1] = rgb[2] = 0;
  }
}

// Describes the buffer as an image one layer deep that starts at offset 0. The pitch must be an
// aligned one from DumpRowPitch.
D3D12_TEXTURE_COPY_LOCATION BufferFootprint(ID3D12Resource* buffer, DXGI_FORMAT format,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t row_pitch) {
  D3D12_TEXTURE_COPY_LOCATION location = {};
  location.pResource = buffer;
  location.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  location.PlacedFootprint.Offset = 0;
  location.PlacedFootprint.Footprint = {format, width, height, 1, row_pitch};
  return location;
}

// Direct3D 12 keeps a readback heap's buffer in the copy destination state for its whole life, so
// no barrier is recorded for it. On failure the result is null and the caller drops the capture.
ComPtr<ID3D12Resource> CreateReadbackBuffer(ID3D12Device* device, std::uint64_t size) {
  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_READBACK);
  const D3D12_RESOURCE_DESC desc = BufferDesc(size);
  ComPtr<ID3D12Resource> buffer;
  if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                             D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                             IID_ID3D12Resource, &buffer))) {
    return nullptr;
  }
  SetDebugName(buffer.Get(), "TW1 dump readback");
  return buffer;
}

}  // namespace

// The 0 for other formats doubles as the test by which QueueDumpReadback turns a capture down.
std::uint32_t DumpBytesPerPixel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return 8;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return 4;
    case DXGI_FORMAT_R8_UNORM:
      return 1;
    default:
      return 0;
  }
}

std::uint64_t DumpRowPitch(std::uint32_t width, DXGI_FORMAT format) {
  constexpr std::uint64_t kAlign = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
  // Rounds up to the alignment in 64 bits. At 4 bytes per pixel a width of 100 needs 400 bytes:
  // (400 + 255) / 256 is 2, so the pitch is 512.
  return (std::uint64_t{width} * DumpBytesPerPixel(format) + kAlign - 1) / kAlign * kAlign;
}

float DumpHalfToFloat(std::uint16_t half) {
  const bool negative = (half & 0x8000) != 0;
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  float value;
  if (exponent == 0) {
    // Subnormal halves have no implied leading bit: mantissa 1 is 2^-24, and mantissa 0 gives
    // zero.
    value = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    // Infinities and NaNs alike: a bright (or, negative, dark) channel in the PPM.
    value = 1e9f;
  } else {
    // Adding 1024 restores the implied leading bit; 25 is the exponent bias of 15 plus the 10
    // mantissa bits. For 0x3C00 the exponent is 15 and the mantissa 0, so the value is 1024 *
    // 2^-10 = 1.
    value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
  }
  return negative ? -value : value;
}

std::uint8_t DumpChannel(float value) {
  // Must come first: a NaN fails the comparison below and passes through std::max, and converting
  // it to an integer is undefined.
  if (std::isnan(value)) return 0;
  if (value > 1.0f) return 255;
  // The fraction is cut off, not rounded: 0.5 becomes 127.
  return static_cast<std::uint8_t>(std::max(value, 0.0f) * 255.0f);
}

std::vector<std::uint8_t> PpmFile(const std::uint8_t* rows, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t row_pitch,
                                  DXGI_FORMAT format) {
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<std::uint8_t> file(header.begin(), header.end());
  // Three bytes per pixel without row padding. A 100 by 50 image has a 14-byte header and 15000
  // bytes of pixels.
  file.resize(header.size() + std::size_t{width} * height * 3);
  std::uint8_t* out = file.data() + header.size();
  const std::uint32_t pixel_bytes = DumpBytesPerPixel(format);
  for (std::uint32_t y = 0; y < height; ++y) {
    // The input steps by the padded pitch while `out` runs on without gaps. The product is taken
    // in std::size_t so that it does not wrap at 32 bits.
    const std::uint8_t* row = rows + std::size_t{y} * row_pitch;
    for (std::uint32_t x = 0; x < width; ++x, out += 3) {
      PixelToRgb(row + std::size_t{x} * pixel_bytes, format, out);
    }
  }
  return file;
}

// For these formats the PPM clips values to 0 to 1 and cuts them to eight bits; the raw file keeps
// the full values.
bool DumpWritesRaw(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R16G16B16A16_FLOAT || format == DXGI_FORMAT_R32_FLOAT;
}

// Drops the padding of each row: 100 pixels of four halves take 800 bytes of a 1024-byte pitch.
// The file has no header, so its size in pixels is found only in its name.
std::vector<std::uint8_t> RawFile(const std::uint8_t* rows, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t row_pitch,
                                  DXGI_FORMAT format) {
  const std::size_t row_bytes = std::size_t{width} * DumpBytesPerPixel(format);
  std::vector<std::uint8_t> file(row_bytes * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(file.data() + y * row_bytes, rows + std::size_t{y} * row_pitch, row_bytes);
  }
  return file;
}

bool WriteDumpFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, because buffered bytes may fail to reach the disk only at this point.
  file.close();
  return !file.fail();
}

std::uint32_t WritePendingImages(const std::filesystem::path& folder, std::uint32_t frame) {
  std::uint32_t written = 0;
  for (PendingReadback& entry : PendingReadbacks()) {
    // Tells Direct3D which bytes the CPU will read, here all the rows.
    const D3D12_RANGE read_range = {0, std::size_t{entry.height} * entry.row_pitch};
    void* mapped = nullptr;
    if (FAILED(entry.buffer->Map(0, &read_range, &mapped)) || mapped == nullptr) continue;
    const auto* rows = static_cast<const std::uint8_t*>(mapped);
    const std::string stem = "f" + std::to_string(frame) + "_" + entry.name;
    if (DumpWritesRaw(entry.format)) {
      WriteDumpFile(folder / (stem + ".raw"),
                    RawFile(rows, entry.width, entry.height, entry.row_pitch, entry.format));
    }
    if (WriteDumpFile(folder / (stem + ".ppm"),
                      PpmFile(rows, entry.width, entry.height, entry.row_pitch, entry.format))) {
      ++written;
    }
    // An empty range says that the CPU changed nothing in the buffer.
    const D3D12_RANGE nothing_written = {0, 0};
    entry.buffer->Unmap(0, &nothing_written);
  }
  return written;
}

void ReleasePendingReadbacks(bool gpu_done) {
  if (!gpu_done) {
    // Handed over before the list drops its references, since a copy still running on the GPU
    // needs its buffer alive.
    for (PendingReadback& entry : PendingReadbacks()) DeferResourceRelease(entry.buffer);
  }
  PendingReadbacks().clear();
}

void QueueDumpReadback(const char* kind, std::uint32_t guest_address, ID3D12Resource* resource,
                       D3D12_RESOURCE_STATES& state, std::uint32_t width, std::uint32_t height,
                       DXGI_FORMAT format, std::uint32_t slice, std::uint32_t slice_count) {
  RenderContext& context = Context();
  // A capture that cannot be made is dropped silently; nothing is recorded and `state` stays as it
  // was.
  if (DumpBytesPerPixel(format) == 0 || resource == nullptr || width == 0 || height == 0 ||
      !context.frame_open) {
    return;
  }
  const std::uint64_t row_pitch = DumpRowPitch(width, format);
  ComPtr<ID3D12Resource> buffer = CreateReadbackBuffer(context.device.Get(), row_pitch * height);
  if (!buffer) return;

  ID3D12GraphicsCommandList* list = context.frame_list.Get();
  const D3D12_RESOURCE_STATES previous = state;
  // A transition must have two different states, so a resource that is already a copy source gets
  // no barrier.
  if (state != D3D12_RESOURCE_STATE_COPY_SOURCE) {
    const D3D12_RESOURCE_BARRIER barrier =
        Transition(resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &barrier);
  }
  // With two or more slices one depth slice is cut out by the box; otherwise all of subresource 0
  // is copied, and width and height must be its size.
  const bool one_slice = slice_count >= 2;
  D3D12_TEXTURE_COPY_LOCATION source = {};
  source.pResource = resource;
  source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  source.SubresourceIndex = 0;
  const D3D12_TEXTURE_COPY_LOCATION destination =
      BufferFootprint(buffer.Get(), format, width, height, static_cast<std::uint32_t>(row_pitch));
  // The far edges are exclusive: slice 3 has front 3 and back 4.
  const D3D12_BOX box = {0, 0, slice, width, height, slice + 1};
  list->CopyTextureRegion(&destination, 0, 0, 0, &source, one_slice ? &box : nullptr);
  // A resource that arrived as a copy source is left readable by pixel shaders, since the barrier
  // below needs a state other than copy source. The caller learns the new state through the
  // reference.
  state = previous == D3D12_RESOURCE_STATE_COPY_SOURCE ? D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE
                                                       : previous;
  const D3D12_RESOURCE_BARRIER back = Transition(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
  list->ResourceBarrier(1, &back);

  // The entry keeps the buffer alive until the frame has finished and the files are written.
  PendingReadback entry;
  entry.name = one_slice
                   ? fmt::format("{}_{:08X}_z{}_{}x{}", kind, guest_address, slice, width, height)
                   : fmt::format("{}_{:08X}_{}x{}", kind, guest_address, width, height);
  entry.buffer = std::move(buffer);
  entry.width = width;
  entry.height = height;
  entry.row_pitch = static_cast<std::uint32_t>(row_pitch);
  entry.format = format;
  PendingReadbacks().push_back(std::move(entry));
}

}  // namespace tw::native
