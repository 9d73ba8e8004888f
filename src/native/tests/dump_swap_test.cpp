// A dump frame through the renderer's draw and swap entries on the device: its files are written
// by its own swap, after its submit, so they hold that frame's picture and guest data, and a dump
// of the last frame of a run is whole.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "draw_scene.h"
#include "frame_test_support.h"
#include "guest_memory_fixture.h"
#include "log_capture.h"
#include "native_renderer.h"
#include "native_renderer/draw_execution.h"
#include "native_renderer/dump_textures.h"
#include "native_renderer/frame_dump.h"
#include "native_renderer/registry.h"
#include "native_renderer/registry_state.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_settings.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;
using rex::test::LogCapture;

class DumpSwapTest : public testing::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    folder_ = fs::temp_directory_path() / ("tw_dump_swap_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    previous_folder_ = fs::current_path();
    fs::current_path(folder_);
    testing::ClearRegistry();
    CurrentFrameCounters() = {};
    ASSERT_TRUE(testing::BuildDrawScene(memory_, scene_));
    testing::CaptureDrawScene(scene_);
    testing::FetchSceneTextures(memory_, scene_);
  }
  void TearDown() override {
    DumpFrameSetting() = 0;
    StartNextDumpFrame(false);
    CloseFrame();
    fs::current_path(previous_folder_);
    fs::remove_all(folder_);
    testing::ClearRegistry();
    ReleaseCompleted();
    FrameTest::TearDown();
  }

  // One frame as the game records it: the first texture's guest data filled with the byte, a
  // draw that samples it, and the swap.
  void RunFrame(std::uint8_t texture_byte) {
    if (const GuestTexture* texture = FirstTexture()) {
      std::memset(Physical(texture->info.base_address), texture_byte, TextureBytes());
    }
    OnDrawVertices(4, 0, 3);
    OnSwap(0);
  }
  // The record of the scene's first texture, once a draw has made it.
  const GuestTexture* FirstTexture() const {
    std::lock_guard lock(RegistryMutex());
    const auto key = TextureObjects().find(scene_.textures[0]);
    if (key == TextureObjects().end()) return nullptr;
    const auto found = TextureRecords().find(key->second);
    return found != TextureRecords().end() ? found->second.get() : nullptr;
  }
  // The 64 x 64 RGBA8 texture's guest data.
  static std::uint32_t TextureBytes() { return 64 * 64 * 4; }

  static std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  testing::DrawScene scene_;
  fs::path folder_;
  fs::path previous_folder_;
};

TEST_F(DumpSwapTest, AFramesFilesAreWrittenByItsOwnSwapWithItsGuestData) {
  RunFrame(0x00);  // registers the textures
  const std::uint32_t frame = RendererFrameNumber().load() + 1;
  DumpFrameSetting() = static_cast<std::int32_t>(frame);
  RunFrame(0x00);  // the swap before the dump frame turns the draw dump on
  ASSERT_TRUE(DumpState().draw_dump);
  ASSERT_EQ(RendererFrameNumber().load(), frame);

  LogCapture& log = LogCapture::Get();
  log.Clear();
  RunFrame(0x11);  // the dump frame, as if it were the run's last
  const fs::path dump = folder_ / "logs" / "native_dump";
  const GuestTexture* texture = FirstTexture();
  ASSERT_NE(texture, nullptr);
  const fs::path texture_file = dump / TextureDumpName(frame, scene_.textures[0], *texture);
  const std::vector<std::uint8_t> frame_data(TextureBytes(), 0x11);
  const auto TextureData = [&] {
    const std::vector<std::uint8_t> file = ReadFile(texture_file);
    return file.size() < 64 ? file : std::vector<std::uint8_t>(file.begin() + 64, file.end());
  };
  EXPECT_EQ(TextureData(), frame_data) << texture_file;
  // The colour target as the frame drew it: 0.5 in every R32_FLOAT texel, grey 127.
  std::vector<std::uint8_t> picture = {'P', '6', '\n', '4', ' ', '4', '\n', '2', '5', '5', '\n'};
  picture.resize(picture.size() + 4 * 4 * 3, 127);
  const std::string surface = fmt::format("f{}_surface_{:08X}_4x4.ppm", frame, scene_.color_target);
  EXPECT_EQ(ReadFile(dump / surface), picture) << surface;
  EXPECT_TRUE(fs::exists(dump / fmt::format("f{}_draw0000_dev.bin", frame)));
  EXPECT_EQ(log.Find(fmt::format("Native renderer: frame {} dumped 1 images and ", frame)).size(),
            1u);

  RunFrame(0x22);  // the next frame writes new guest data
  EXPECT_EQ(TextureData(), frame_data) << "the dump frame's file keeps the dump frame's data";
  for (const auto& entry : fs::directory_iterator(dump)) {
    EXPECT_NE(entry.path().filename().string().rfind(fmt::format("f{}_", frame + 1), 0), 0u)
        << entry.path() << ": the next frame is not dumped";
  }
  EXPECT_EQ(log.Find("dumped").size(), 1u);
}

}  // namespace
}  // namespace tw::native
