// The draw hooks of a dump frame against guest memory: the draw line, which draws get a detailed
// dump, the files of a detailed dump and the deduplicated buffers, and guest ranges that cannot
// be read.
#include "native_renderer/dump_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "guest_memory_fixture.h"
#include "log_capture.h"
#include "native_renderer/dump_textures.h"
#include "native_renderer/frame_dump.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_settings.h"
#include "native_renderer/texture_objects.h"

namespace tw::native::testing {
namespace {

namespace fs = std::filesystem;
using rex::test::LogCapture;

constexpr std::uint32_t kFrame = 100;

class DumpLinesTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    folder_ = fs::temp_directory_path() / ("tw_dump_lines_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    previous_folder_ = fs::current_path();
    fs::current_path(folder_);

    device_ = block_ + 0x800;
    ASSERT_TRUE(memory_.image_heap()->AllocFixed(kDevicePointerAddress & ~0xFFFFu, 0x10000));
    Store32(kDevicePointerAddress, device_);
    OnCreateDevice();
    for (std::uint32_t i = 0; i < kDumpDeviceBlockBytes; i += 4) Store32(device_ + i, i);
    Store32(device_ + 0x2934, 0x12345678);  // depth control
    Store32(device_ + 0x2948, 0x0000000E);  // cull: the line shows the low 3 bits
    Store32(device_ + 0x294C, 0x0001043F);  // viewport control: the low 12 bits
    Store32(device_ + 0x28DC, 0x000000F5);  // colour mask: the low 4 bits
    StoreFloat(device_ + 0x780, 1.5f);      // c0.x

    vertex_buffer_ = RegisterVertices(block_ + 0x10000, block_ + 0x20000, 48, 7);
    CaptureStreamSource(0, vertex_buffer_, 0, 16);
    CaptureStreamSource(1, 0, 0, 0);
    CaptureIndices(0);
    CaptureRenderTarget(0, 0);
    CaptureDepthSurface(0);
    for (std::uint32_t stage = 0; stage < kCapturedTextureStages; ++stage) CaptureTexture(stage, 0);

    vertex_shader_.hash = 0xAAAA;
    vertex_shader_.container = block_ + 0x30000;
    vertex_shader_.size = 64;
    pixel_shader_.hash = 0xBBBB;
    declaration_.layout_key = 0xCCCC;
    declaration_.elements = {PackedVertexElement::Make(0, 8, 3, 0, 5, 0)};

    RendererFrameNumber() = kFrame;
    DumpLines() = DumpLineState{};
    DumpState().last_signature = 0;
    StartNextDumpFrame(true);
    LogCapture::Get().Clear();
  }
  void TearDown() override {
    StartNextDumpFrame(false);
    DumpAllSetting() = false;
    RendererFrameNumber() = 0;
    fs::current_path(previous_folder_);
    fs::remove_all(folder_);
    GuestMemoryTest::TearDown();
  }

  // A vertex buffer object whose size bytes of data hold a pattern of the seed.
  std::uint32_t RegisterVertices(std::uint32_t object, std::uint32_t data, std::uint32_t size,
                                 std::uint32_t seed) {
    Store32(object + 24, data);
    Store32(object + 28, size);
    if (data >= block_ && data < block_ + kBlockSize) {
      for (std::uint32_t i = 0; i < size; i += 4) Store32(data + i, seed * 1000 + i);
    }
    RegisterVertexBuffer(object);
    return object;
  }

  void Draw(const GuestShader* pixel_shader) {
    DrawRequest draw;
    draw.primitive = 4;
    draw.count = 3;
    DumpDrawHooks(draw, &vertex_shader_, pixel_shader, &declaration_);
  }

  static std::size_t Logged(const std::string& fragment) {
    return LogCapture::Get().Find(fragment).size();
  }
  static fs::path File(const std::string& name) { return DumpFolder() / name; }
  static std::string Text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
  fs::path previous_folder_;
  std::uint32_t device_ = 0;
  std::uint32_t vertex_buffer_ = 0;
  GuestShader vertex_shader_;
  GuestShader pixel_shader_;
  GuestVertexDecl declaration_;
};

TEST_F(DumpLinesTest, TheDrawLineNamesTheDrawAndItsState) {
  Draw(&pixel_shader_);
  const auto lines = LogCapture::Get().Find("Native drawline #0 ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            fmt::format("Native drawline #0 prim 4 idx 0 b0 s0 n3 up 0 | vs 000000000000AAAA ps "
                        "000000000000BBBB | rt 00000000 (0x0 fmt 0) ds 00000000 | dc 12345678 "
                        "cull 6 vte 43F cc 0000293C bl 00002938/00002EFC m 5 vp 0,0 1280x720 z "
                        "0..1 | decl 000000000000CCCC str 16/0 off 0/0 vb {:08X}/00000000 |",
                        vertex_buffer_));
  EXPECT_EQ(DumpState().draw_line, 1u);
}

// Distinct draws get a detailed dump with the guest data behind them; a repeat of the last
// signature does not, and data written before in the frame is referred to.
TEST_F(DumpLinesTest, DetailedDumpsOfDistinctDrawsWithTheirFiles) {
  GuestShader other_pixel_shader;
  other_pixel_shader.hash = 0xBBBC;
  Draw(&pixel_shader_);       // #0: detailed
  Draw(&pixel_shader_);       // #1: the same signature
  Draw(&other_pixel_shader);  // #2: detailed, the same vertex data
  EXPECT_EQ(Logged("Native drawline #"), 3u);
  EXPECT_EQ(Logged("Native drawdump: "), 2u);
  EXPECT_EQ(DumpState().detail_budget, kDumpDetailBudget - 2);

  const std::string dump = LogCapture::Get().Find("Native drawdump: ")[0].text;
  EXPECT_NE(dump.find("\n  decl: [s0 +8 type 3 usage 5.0]"), std::string::npos) << dump;
  EXPECT_NE(dump.find(fmt::format("\n  stream 0: vb {:08X} offset 0 stride 16 (guest addr {:08X} "
                                  "size 48) header:",
                                  vertex_buffer_, block_ + 0x20000)),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("\n    v0: 00001B58("), std::string::npos) << dump;  // 7000, the first word
  EXPECT_NE(dump.find(") 00001B5C("), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n  vs c0-c3: 1.5 "), std::string::npos) << dump;

  const std::vector<std::uint8_t> device(Host(device_), Host(device_) + kDumpDeviceBlockBytes);
  EXPECT_EQ(Text(File("f100_draw0000_dev.bin")), std::string(device.begin(), device.end()));
  EXPECT_EQ(Text(File("f100_draw0000_s0.bin")),
            std::string(Host(block_ + 0x20000), Host(block_ + 0x20000) + 48));
  EXPECT_EQ(fs::file_size(File("f100_draw0000_vs.bin")), 64u);
  EXPECT_FALSE(fs::exists(File("f100_draw0001_dev.bin")));
  EXPECT_FALSE(fs::exists(File("f100_draw0002_s0.bin")));
  EXPECT_EQ(Text(File("f100_draw0002_s0.ref")), "0");
}

TEST_F(DumpLinesTest, TheBudgetAndDumpAll) {
  GuestShader shaders[3];
  for (int i = 0; i < 3; ++i) shaders[i].hash = 0x100 + i;
  DumpState().detail_budget = 1;  // as after 399 detailed draws
  Draw(&shaders[0]);
  Draw(&shaders[1]);  // distinct, but the budget is spent
  EXPECT_EQ(Logged("Native drawline #"), 2u);
  EXPECT_EQ(Logged("Native drawdump: "), 1u);

  DumpAllSetting() = true;
  StartNextDumpFrame(true);
  EXPECT_EQ(DumpState().detail_budget, kDumpAllDetailBudget);
  EXPECT_EQ(DumpState().draw_line, 0u);
  LogCapture::Get().Clear();
  Draw(&shaders[2]);
  Draw(&shaders[2]);  // the same signature, dumped with tw_native_dump_all
  EXPECT_EQ(Logged("Native drawdump: "), 2u);
}

// Buffers whose data or header lie outside guest memory are described as far as they can be
// read and written nowhere.
TEST_F(DumpLinesTest, UnreadableGuestDataIsNotRead) {
  const std::uint32_t outside = RegisterVertices(block_ + 0x11000, 0x7FF00000, 0x1000, 0);
  CaptureStreamSource(0, outside, 0x10, 32);
  Draw(&pixel_shader_);
  ASSERT_EQ(Logged("Native drawdump: "), 1u);
  const std::string dump = LogCapture::Get().Find("Native drawdump: ")[0].text;
  EXPECT_NE(dump.find("(guest addr 7FF00000 size 4096) header:"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n    v0:\n    v1:\n    v2:"), std::string::npos) << dump;
  EXPECT_TRUE(fs::exists(File("f100_draw0000_dev.bin")));
  EXPECT_FALSE(fs::exists(File("f100_draw0000_s0.bin")));
  EXPECT_FALSE(fs::exists(File("f100_draw0000_s0.ref")));

  // A user-pointer draw whose vertices are not guest memory.
  LogCapture::Get().Clear();
  DrawRequest draw;
  draw.primitive = 5;
  draw.count = 2;
  draw.user_data = 0x7FF00000;
  draw.user_stride = 16;
  GuestShader other;
  other.hash = 0x77;
  DumpDrawHooks(draw, &vertex_shader_, &other, &declaration_);
  const std::string user = LogCapture::Get().Find("Native drawdump: ")[0].text;
  EXPECT_NE(user.find("\n  UP vertices: stride 16 count 2\n    v0:\n    v1:"), std::string::npos)
      << user;
}

// The guest data of sampled textures behind their header; a cube has six faces, and a texture
// of more than 64 MiB, or one without a record, writes nothing.
TEST_F(DumpLinesTest, SampledTexturesAreWrittenWithTheirHeader) {
  constexpr std::uint32_t kBase = 0x00100000;
  const auto fetch = [](std::uint32_t width, std::uint32_t height, std::uint32_t dimension) {
    // Linear 8-8-8-8, pitch in units of 32 texels, 8in32 endian.
    return TextureFetch{
        2u | (width / 32) << 22, 6u | 2u << 6 | kBase, (width - 1) | (height - 1) << 13, 0, 0,
        dimension << 9};
  };
  const std::uint32_t plain = block_ + 0x40000, cube = block_ + 0x40100, huge = block_ + 0x40200;
  GuestTexture* texture = InitTextureFromFetch(fetch(64, 32, 1), plain);
  ASSERT_TRUE(texture && texture->prepared);
  ASSERT_TRUE(InitTextureFromFetch(fetch(32, 32, 3), cube));
  GuestTexture* large = InitTextureFromFetch(fetch(8192, 4096, 1), huge);
  ASSERT_TRUE(large && large->prepared);  // 128 MiB
  std::uint8_t* data = memory_.TranslatePhysical(kBase);
  for (std::uint32_t i = 0; i < 6 * 32 * 32 * 4; ++i) data[i] = static_cast<std::uint8_t>(i * 5);
  DumpLines().textures = {plain, cube, huge, block_ + 0x40300};
  fs::create_directories(DumpFolder());

  EXPECT_EQ(WriteTextureDumps(DumpFolder(), kFrame), 2u);
  EXPECT_TRUE(DumpLines().textures.empty());
  const std::string file = Text(File(fmt::format("f100_tex_{:08X}_64x32_f6.bin", plain)));
  ASSERT_EQ(file.size(), 64u + 64 * 32 * 4);
  std::uint32_t header[16];
  std::memcpy(header, file.data(), sizeof(header));
  const TextureFetch& words = fetch(64, 32, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(header[i], words[i]) << i;
  const std::uint32_t expected[10] = {64, 32, 6, 0, 2, 64, 32, 4, 1, 64 * 32 * 4};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(header[6 + i], expected[i]) << 6 + i;
  EXPECT_EQ(file.substr(64), std::string(data, data + 64 * 32 * 4));
  const std::string cube_file = Text(File(fmt::format("f100_tex_{:08X}_32x32_f6.bin", cube)));
  ASSERT_EQ(cube_file.size(), 64u + 6 * 32 * 32 * 4);
  std::memcpy(header, cube_file.data(), sizeof(header));
  EXPECT_EQ(header[14], 6u);
  EXPECT_FALSE(fs::exists(File(fmt::format("f100_tex_{:08X}_8192x4096_f6.bin", huge))));
}

}  // namespace
}  // namespace tw::native::testing
