// Frame dump readbacks on the Direct3D 12 device: what a queued readback copies, how it leaves
// the resource, and the files written from it, opened by ImageMagick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context_test_support.h"
#include "native_renderer/dump_images.h"
#include "native_renderer/frame_dump.h"
#include "native_renderer/texture_copy.h"

namespace tw::native::testing {
namespace {

namespace fs = std::filesystem;
using rex::ui::d3d12::Transition;

// Each test makes a texture with known bytes, queues a readback of it, and compares the written
// files with those bytes. The pending list is shared state outside the fixture, so it is emptied
// after each test.
class DumpReadbackTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(InitContext());
    // The process id keeps test processes running at the same time out of each other's folders.
    folder_ = fs::temp_directory_path() / ("tw_dump_device_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Pending readbacks go before the base class tears down, while the context they were made with
    // is still set up.
    ReleasePendingReadbacks(true);
    fs::remove_all(folder_);
    ContextTest::TearDown();
  }
  static RenderContext& context() { return Context(); }

  // A texture of the format (2D, or 3D of depth slices) whose slices hold the bytes (rows
  // packed), left in the state.
  ComPtr<ID3D12Resource> MakeTexture(DXGI_FORMAT format, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t depth, const std::vector<std::uint8_t>& bytes,
                                     D3D12_RESOURCE_STATES state) {
    const std::uint32_t pixel = DumpBytesPerPixel(format);
    // Rows in a buffer used for texture copies must start at multiples of 256 bytes, so the pitch
    // is usually larger than width * pixel.
    const std::uint32_t pitch = static_cast<std::uint32_t>(DumpRowPitch(width, format));
    // The checks here are EXPECT because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a texture.
    EXPECT_EQ(bytes.size(), std::size_t{width} * height * depth * pixel);
    const D3D12_HEAP_PROPERTIES heap = rex::ui::d3d12::HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::TextureDesc(
        depth > 1 ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D, width,
        height, static_cast<UINT16>(depth), 1, format, D3D12_RESOURCE_FLAG_NONE);
    ComPtr<ID3D12Resource> texture;
    // Starting in COPY_DEST lets the upload be recorded without a barrier before it.
    EXPECT_TRUE(SUCCEEDED(context().device->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
        IID_ID3D12Resource, &texture)));
    ComPtr<ID3D12Resource> staging =
        CreateBuffer(context(), D3D12_HEAP_TYPE_UPLOAD, std::uint64_t{pitch} * height * depth,
                     D3D12_RESOURCE_STATE_GENERIC_READ);
    std::uint8_t* mapped = nullptr;
    EXPECT_TRUE(SUCCEEDED(staging->Map(0, nullptr, reinterpret_cast<void**>(&mapped))));
    // Slices follow each other without a gap, so row y of slice z is row z * height + y, and one
    // loop fills a 2D texture or a whole volume.
    for (std::uint32_t row = 0; row < height * depth; ++row) {
      std::memcpy(mapped + std::size_t{row} * pitch,
                  bytes.data() + std::size_t{row} * width * pixel, width * pixel);
    }
    staging->Unmap(0, nullptr);
    // The staging buffer is released when this function returns, so the copy must have finished on
    // the GPU by then.
    RunOnGpu(context(), [&](ID3D12GraphicsCommandList* list) {
      RecordTextureCopy(list, staging.Get(), texture.Get(), 0,
                        {0, {format, width, height, depth, pitch}});
      // Direct3D 12 rejects a transition whose before and after states are equal, so a texture
      // wanted in COPY_DEST gets none.
      if (state != D3D12_RESOURCE_STATE_COPY_DEST) {
        const D3D12_RESOURCE_BARRIER barrier =
            Transition(texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, state);
        list->ResourceBarrier(1, &barrier);
      }
    });
    return texture;
  }

  // QueueDumpReadback on an open frame list, run and waited for.
  void Queue(const char* kind, std::uint32_t address, ID3D12Resource* resource,
             D3D12_RESOURCE_STATES& state, std::uint32_t width, std::uint32_t height,
             DXGI_FORMAT format, std::uint32_t slice = 0, std::uint32_t slice_count = 1) {
    // frame_open is set only around the call, since QueueDumpReadback queues nothing without an
    // open frame. The state is the caller's variable, so the tests can see what the readback left
    // in it.
    RunOnGpu(context(), [&](ID3D12GraphicsCommandList*) {
      context().frame_open = true;
      QueueDumpReadback(kind, address, resource, state, width, height, format, slice, slice_count);
      context().frame_open = false;
    });
  }

  // A file that cannot be opened gives an empty vector, which then fails the caller's comparison.
  std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // The PPM file's pixels after its header.
  std::vector<std::uint8_t> PpmPixels(const fs::path& path, const std::string& header) {
    const std::vector<std::uint8_t> file = ReadFile(path);
    EXPECT_GE(file.size(), header.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + header.size()), header);
    return {file.begin() + header.size(), file.end()};
  }

  fs::path folder_;
};

// 7 is odd, so the bytes repeat only after 256 of them. The textures here hold at most 128 bytes,
// so a shifted row or a wrong slice cannot match by chance.
std::vector<std::uint8_t> Pattern(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// A width whose rows need padding in the readback (5 x 4 bytes = 20 of 256), read back whole.
TEST_F(DumpReadbackTest, ReadBackPixelsEqualTheTarget) {
  constexpr std::uint32_t kWidth = 5, kHeight = 3;
  const std::vector<std::uint8_t> texels = Pattern(kWidth * kHeight * 4, 1);
  ComPtr<ID3D12Resource> texture = MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, 1,
                                               texels, D3D12_RESOURCE_STATE_RENDER_TARGET);
  // This must name the state MakeTexture left the texture in, because the readback's barriers
  // start from it.
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  Queue("surface", 0x1234ABCD, texture.Get(), state, kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(state, D3D12_RESOURCE_STATE_RENDER_TARGET);  // back where it was
  // ASSERT stops the test here, before element 0 of an empty list is read.
  ASSERT_EQ(PendingReadbacks().size(), 1u);
  const PendingReadback& entry = PendingReadbacks()[0];
  // The name is the kind, the address as eight hex digits and the size; writing adds the frame
  // number in front, so frame 7 gives f7_.
  EXPECT_EQ(entry.name, "surface_1234ABCD_5x3");
  EXPECT_EQ(entry.row_pitch, 256u);

  EXPECT_EQ(WritePendingImages(folder_, 7), 1u);
  std::vector<std::uint8_t> expected;
  // PPM has no alpha, so three of every four bytes are kept: 60 bytes of texels become 45, with no
  // row padding.
  for (std::size_t i = 0; i < texels.size(); i += 4) {
    expected.insert(expected.end(), texels.begin() + i, texels.begin() + i + 3);
  }
  EXPECT_EQ(PpmPixels(folder_ / "f7_surface_1234ABCD_5x3.ppm", "P6\n5 3\n255\n"), expected);
  EXPECT_FALSE(fs::exists(folder_ / "f7_surface_1234ABCD_5x3.raw"));
}

// Slice 3 of a volume: its own name, only its texels, and the raw file of a float format; a
// resource that was in the copy-source state is left pixel-shader-resource.
TEST_F(DumpReadbackTest, OneSliceOfAVolumeFromCopySource) {
  constexpr std::uint32_t kWidth = 2, kHeight = 2, kDepth = 4;
  const std::vector<std::uint8_t> texels = Pattern(kWidth * kHeight * kDepth * 8, 3);
  ComPtr<ID3D12Resource> texture = MakeTexture(DXGI_FORMAT_R16G16B16A16_FLOAT, kWidth, kHeight,
                                               kDepth, texels, D3D12_RESOURCE_STATE_COPY_SOURCE);
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COPY_SOURCE;
  Queue("resolve", 0x00A00000, texture.Get(), state, kWidth, kHeight,
        DXGI_FORMAT_R16G16B16A16_FLOAT, 3, kDepth);
  EXPECT_EQ(state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  ASSERT_EQ(PendingReadbacks().size(), 1u);
  EXPECT_EQ(PendingReadbacks()[0].name, "resolve_00A00000_z3_2x2");

  EXPECT_EQ(WritePendingImages(folder_, 12), 1u);
  const std::size_t slice_bytes = kWidth * kHeight * 8;
  // A slice is 2 x 2 x 8 = 32 bytes, so slice 3 runs from byte 96 to the end at 128. The raw file
  // must hold exactly these bytes, without a header or the padding after each 16-byte row.
  const std::vector<std::uint8_t> slice3(texels.begin() + 3 * slice_bytes, texels.end());
  EXPECT_EQ(ReadFile(folder_ / "f12_resolve_00A00000_z3_2x2.raw"), slice3);
  EXPECT_TRUE(fs::exists(folder_ / "f12_resolve_00A00000_z3_2x2.ppm"));
}

TEST_F(DumpReadbackTest, NothingIsQueuedForAFormatTheDumpCannotWriteOrWithoutAFrame) {
  ComPtr<ID3D12Resource> texture = MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, Pattern(64, 0),
                                               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  // Here a frame is open and only the format is refused; the next call has a good format but no
  // open frame. Neither may change the state.
  Queue("surface", 1, texture.Get(), state, 4, 4, DXGI_FORMAT_R16G16_FLOAT);
  QueueDumpReadback("surface", 1, texture.Get(), state, 4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1);
  EXPECT_TRUE(PendingReadbacks().empty());
  EXPECT_EQ(state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}

// The PPM of a real readback, as an image viewer sees it: ImageMagick names its size and
// format, and reads the texels back at their places.
TEST_F(DumpReadbackTest, ImageMagickOpensADump) {
  constexpr std::uint32_t kWidth = 3, kHeight = 2;
  // B8G8R8A8 texels: red, green, blue / white, black, grey.
  const std::vector<std::uint8_t> texels = {0,   0,   255, 255, 0, 255, 0, 255, 255, 0,   0,   255,
                                            255, 255, 255, 255, 0, 0,   0, 255, 128, 128, 128, 255};
  ComPtr<ID3D12Resource> texture = MakeTexture(DXGI_FORMAT_B8G8R8A8_UNORM, kWidth, kHeight, 1,
                                               texels, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  Queue("front", 0x40002000, texture.Get(), state, kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM);
  ASSERT_EQ(WritePendingImages(folder_, 3), 1u);
  const fs::path image = folder_ / "f3_front_40002000_3x2.ppm";

  // Returns what the command prints. If the pipe cannot be opened the result is empty and the
  // caller's check fails; a missing ImageMagick shows as a nonzero status from the shell.
  const auto run = [](const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return output;
  };
  EXPECT_EQ(run("identify -format '%w %h %m' '" + image.string() + "'"), "3 2 PPM");
  // Depth 8 keeps the printed values in 0 to 255 whatever precision ImageMagick works in. Each
  // text line also holds other notations of the colour, so the loop searches for parts of lines.
  const std::string pixels = run("convert '" + image.string() + "' -depth 8 txt:-");
  for (const char* expected : {"0,0: (255,0,0)", "1,0: (0,255,0)", "2,0: (0,0,255)",
                               "0,1: (255,255,255)", "1,1: (0,0,0)", "2,1: (128,128,128)"}) {
    EXPECT_NE(pixels.find(expected), std::string::npos) << expected << "\n" << pixels;
  }
}

// A summary counts what was written: an entry whose file cannot be created is not counted.
TEST_F(DumpReadbackTest, OnlyWrittenImagesAreCounted) {
  ComPtr<ID3D12Resource> texture = MakeTexture(DXGI_FORMAT_R8_UNORM, 4, 1, 1, Pattern(4, 0),
                                               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  // The two entries differ only in address, which keeps their file names apart.
  Queue("surface", 1, texture.Get(), state, 4, 1, DXGI_FORMAT_R8_UNORM);
  Queue("surface", 2, texture.Get(), state, 4, 1, DXGI_FORMAT_R8_UNORM);
  ASSERT_EQ(PendingReadbacks().size(), 2u);
  // A folder where the first image's file should be.
  fs::create_directories(folder_ / "f5_surface_00000001_4x1.ppm");
  // The failed first entry must not stop the second, so the count is 1 of 2.
  EXPECT_EQ(WritePendingImages(folder_, 5), 1u);
  EXPECT_TRUE(fs::is_regular_file(folder_ / "f5_surface_00000002_4x1.ppm"));
}

}  // namespace
}  // namespace tw::native::testing
