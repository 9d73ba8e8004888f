// The replacement step of UploadTexture on the device. Texture replacement reads its folder
// once per process, so every test here makes the same texture and the same folder first.
#include "native_renderer/replacement_upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device_fault.h"
#include "heap_exhausted.h"
#include "log_capture.h"
#include "native_renderer/deferred_release.h"
#include "native_renderer/guest_memory.h"
#include "native_renderer/host_texture.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/replacement_lookup.h"
#include "native_renderer/texture_copy.h"
#include "native_texrep.h"
#include "png_fixture.h"
#include "rex/cvar.h"
#include "rex/graphics/texture_util.h"
#include "rex/path_text.h"
#include "texture_device_fixture.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using rex::ui::d3d12::GetResourceDesc;
using testing::DeviceFault;
using testing::TextureSpec;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// 64 x 32 RGBA8, tiled, 8in32, four levels (the base is not in the packed mip tail); its
// replacement is 32 x 16.
const TextureSpec kReplaced = {6, 64, 32, 1, true, 0, 2, testing::k2D, false, 3};
constexpr std::uint32_t kImageWidth = 32;
constexpr std::uint32_t kImageHeight = 16;

// The largest values are 31 * 8 = 248 and 15 * 16 = 240, so nothing wraps in a byte. Red gives the
// column and green the row, which makes each texel different and a shifted or swapped row visible.
Bytes ImageTexels() {
  Bytes rgba;
  for (std::uint32_t y = 0; y < kImageHeight; ++y) {
    for (std::uint32_t x = 0; x < kImageWidth; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 16),
                               static_cast<std::uint8_t>(x ^ y), 255});
    }
  }
  return rgba;
}

// Gives each test a guest texture with known bytes and a PNG named after the key of those bytes,
// so that the first Upload finds a replacement.
class ReplacementUploadTest : public testing::TextureDeviceTest {
 protected:
  // The order matters: the guest bytes must be written before they are hashed, the key names the
  // file, and the file must be in place before replacement is switched on and the folder is read.
  void SetUp() override {
    TextureDeviceTest::SetUp();
    texture_ = &Make(kReplaced);
    WriteGuest(*texture_);
    const TextureInfo& info = texture_->info;
    const rex::graphics::texture_util::TextureGuestLayout layout =
        rex::graphics::texture_util::GetGuestTextureLayout(
            info.dimension, info.pitch, info.width(), info.height(), 1, info.is_tiled, info.format,
            info.has_packed_mips, true, info.mip_max_level);
    // The key covers just the base level's data, so the lower levels have no part in finding the
    // image.
    const std::uint64_t extent = layout.levels[0].data_extent_bytes;
    // 64, 32 and 6 repeat the width, height and format of kReplaced and must change with it, or
    // the file gets a name that the lookup never asks for.
    key_ = texrep::ComputeKey(Physical(info.base_address), extent, 64, 32, 6);
    // The process id keeps parallel runs apart, yet gives the tests of one process the same path.
    folder_ = fs::temp_directory_path() / ("tw_replacement_upload_" + std::to_string(getpid()));
    const fs::path& folder = folder_;
    fs::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof(name), "%016llX.png", static_cast<unsigned long long>(key_));
    testing::WriteBytes(folder / name,
                        testing::EncodeRgbaPng(kImageWidth, kImageHeight, ImageTexels()));
    ASSERT_TRUE(rex::cvar::SetFlagByName("texture_path", rex::PathToUtf8(folder)));
    ASSERT_TRUE(rex::cvar::SetFlagByName("texture_replacement", "true"));
  }

  void TearDown() override {
    TextureDeviceTest::TearDown();
    // With an error code remove_all doesn't throw, so a folder that can't be removed doesn't fail
    // the test.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  using TextureInfo = rex::graphics::TextureInfo;
  fs::path folder_;
  GuestTexture* texture_ = nullptr;
  std::uint64_t key_ = 0;
};

// Takes one texture through three uploads: the image replaces it, the same bytes come again, and
// then different bytes bring back the guest's own texels.
TEST_F(ReplacementUploadTest, AReplacedTextureReadsBackAsItsPng) {
  GuestTexture& texture = *texture_;
  const std::uint32_t uploads = CurrentFrameCounters().texture_uploads;
  ASSERT_TRUE(Upload(texture));
  EXPECT_TRUE(texture.replaced);
  EXPECT_EQ(texture.replacement_key, key_);
  EXPECT_FALSE(texture.dirty);
  EXPECT_EQ(texture.host_scale, 1u);
  EXPECT_EQ(texture.state, static_cast<std::uint32_t>(kSampledTextureState));
  EXPECT_EQ(CurrentFrameCounters().texture_uploads, uploads + 1);
  const D3D12_RESOURCE_DESC desc = GetResourceDesc(texture.resource.Get());
  EXPECT_EQ(desc.Width, kImageWidth);
  EXPECT_EQ(desc.Height, kImageHeight);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  ASSERT_EQ(desc.MipLevels, 4u) << "the texture's four levels of the image's six";
  EXPECT_EQ(ReadSubresource(texture, 0), ImageTexels());
  // The PNG holds only the top level, so the smaller ones (16 x 8, 8 x 4, 4 x 2) are compared with
  // those of the image that the lookup returns.
  const std::optional<ReplacementMatch> match =
      FindTextureReplacement({texture.fetch.dword_0, texture.fetch.dword_1, texture.fetch.dword_2,
                              texture.fetch.dword_3, texture.fetch.dword_4, texture.fetch.dword_5},
                             texture.info, UploadSourceRange);
  ASSERT_TRUE(match.has_value());
  for (std::uint32_t level = 1; level < 4; ++level) {
    EXPECT_EQ(ReadSubresource(texture, level), match->image->levels[level]) << "level " << level;
  }

  // Rewritten with the same bytes: the replacement stays, nothing is copied.
  ID3D12Resource* host = texture.resource.Get();
  const FrameCounters before = CurrentFrameCounters();
  texture.dirty = true;
  ASSERT_TRUE(Upload(texture));
  EXPECT_EQ(texture.resource.Get(), host);
  EXPECT_FALSE(texture.dirty);
  EXPECT_EQ(CurrentFrameCounters().texture_uploads, before.texture_uploads);
  EXPECT_EQ(CurrentFrameCounters().bytes_uploaded, before.bytes_uploaded);

  // Other bytes have no image: the guest's own, after the replacement's view and texture.
  const std::uint32_t old_view = texture.view_index;
  // Counted before the switch back to guest texels, so that only what this upload retires is
  // measured.
  const std::size_t waiting = DeferredRelease().Waiting();
  // The 1 selects other guest bytes than SetUp wrote and has to agree with the last argument of
  // Expected below.
  WriteGuest(texture, 1);
  texture.dirty = true;
  ASSERT_TRUE(Upload(texture));
  EXPECT_FALSE(texture.replaced);
  EXPECT_EQ(texture.replacement_key, 0u);
  EXPECT_EQ(GetResourceDesc(texture.resource.Get()).Width, 64u);
  EXPECT_EQ(ReadSubresource(texture, 0), Expected(texture, 0, 0, 1, 1));
  EXPECT_EQ(DeferredRelease().Waiting(), waiting + 2) << "the old view and texture";
  EXPECT_NE(texture.view_index, old_view) << "the old view may still be read";
}

// The steps share one texture and run in order. Only the first ends with the guest's texels on the
// host; in the other two the shortage stops the whole upload and Upload returns false.
TEST_F(ReplacementUploadTest, EveryFailureFallsBackToTheGuestUpload) {
  LogCapture& log = LogCapture::Get();
  GuestTexture& texture = *texture_;
  char key[17];
  std::snprintf(key, sizeof(key), "%016llX", static_cast<unsigned long long>(key_));
  {
    SCOPED_TRACE("the replacement's texture is not created");
    log.Clear();
    // The fault hits the creation of the replacement's texture and lets the guest's through, so
    // the upload still succeeds. A width of 64 instead of 32 shows which of the two was made.
    DeviceFault fault(context().device.Get(), &ID3D12Device::CreateCommittedResource, 1);
    // Taken before the upload, so that a view left behind by the failed replacement would show as
    // a second one.
    const std::uint32_t in_use = context().view_heap.InUse();
    ASSERT_TRUE(Upload(texture));
    EXPECT_FALSE(texture.replaced);
    EXPECT_EQ(GetResourceDesc(texture.resource.Get()).Width, 64u);
    EXPECT_EQ(ReadSubresource(texture, 0), Expected(texture, 0, 0, 1));
    EXPECT_EQ(context().view_heap.InUse(), in_use + 1) << "only the guest copy's view";
    EXPECT_TRUE(log.Contains(std::string("Native renderer: replacement ") + key +
                             " (32x16) host creation failed"));
  }
  {
    SCOPED_TRACE("no room in the ring");
    // Drops the guest copy made by the step before, and the dirty flag makes the next Upload start
    // again.
    ReleaseTextureHost(texture, true);
    texture.dirty = true;
    log.Clear();
    // Leaves 256 bytes of the ring. The image's top level alone has 32 * 16 * 4 = 2048 bytes and
    // the guest's 64 * 32 * 4 = 8192, so neither fits.
    EXPECT_FALSE(Upload(texture, kUploadRingSize - 256));
    EXPECT_FALSE(texture.replaced);
    // A failed upload must leave the texture dirty, or later calls would take it as up to date.
    EXPECT_TRUE(texture.dirty);
    EXPECT_TRUE(log.Contains(
        std::string("Native renderer: upload ring full while uploading replacement ") + key));
    // The second message proves that the guest upload was tried after the replacement had failed.
    EXPECT_TRUE(log.Contains("Native renderer: upload ring full while uploading texture 40002000"));
  }
  {
    SCOPED_TRACE("no free shader view");
    // The dirty flag needs no setting here, since the failed upload above left it on.
    ReleaseTextureHost(texture, true);
    DescriptorHeap& views = context().view_heap;
    // Holds the heap full until the end of this block, which is why the upload after it can get a
    // view again.
    const testing::HeapExhausted full(views);
    log.Clear();
    EXPECT_FALSE(Upload(texture));
    EXPECT_FALSE(texture.resource) << "a full heap costs no texture";
    EXPECT_TRUE(log.Contains("shader view descriptor heap full"));
  }
  // The earlier failures must not mark the image as unusable: once nothing is in the way, the same
  // call picks the replacement.
  ASSERT_TRUE(Upload(texture));
  EXPECT_TRUE(texture.replaced) << "the image is still there";
}

}  // namespace
}  // namespace tw::native
