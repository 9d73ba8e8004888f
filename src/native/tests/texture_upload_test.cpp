/*
 * Runs UploadTexture on a real device and checks the host copy, the record's flags, the counters,
 * the log and the page watches. The usual path is to make a record, write its guest bytes, upload
 * and compare the read-back with the expected bytes. The failure tests start the upload ring near
 * its end, ask for more than it holds, or place the texture across the end of physical memory. The
 * dirty flag ties them together: it is cleared only by a complete upload, so a failed or partial
 * one is tried again.
 */
#include "native_renderer/texture_upload.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "log_capture.h"
#include "native_renderer/host_texture.h"
#include "native_renderer/page_watch.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/texture_copy.h"
#include "texture_device_fixture.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using testing::k2D;
using testing::k3D;
using testing::kCube;
using testing::kTextureBase;
using testing::TextureDeviceTest;
using testing::TextureSpec;

using TextureUploadTest = TextureDeviceTest;

TEST_F(TextureUploadTest, GuestTexturesReadBackByteForByte) {
  // In the linear RGBA8 cases a pitch of 2 makes guest rows of 64 * 4 = 256 bytes. A width of 40
  // uses 160 of them, so the padding must be skipped, while a width of 64 fills the row.
  const struct {
    const char* what;
    TextureSpec spec;
  } cases[] = {
      {"RGBA8 8in32 tiled", {6, 40, 24, 1, true, 0, 2}},
      {"RGBA8 8in32 linear, row by row", {6, 40, 24, 1, false, 2, 2}},
      {"RGBA8 8in32 linear, rows back to back", {6, 64, 16, 1, false, 2, 2}},
      {"RGBA8 16in32 linear", {6, 64, 4, 1, false, 2, 3}},
      {"BC1 6x6 8in16 tiled", {18, 6, 6, 1, true, 0, 1}},
      {"BC1 6x6 8in16 linear", {18, 6, 6, 1, false, 1, 1}},
      {"BC3 100x50 8in16 linear", {20, 100, 50, 1, false, 4, 1}},
      {"R32F 8in32 tiled with packed mips", {36, 64, 64, 1, true, 0, 2, k2D, false, 6}},
      {"RGBA8 cube with packed mips", {6, 32, 32, 1, true, 0, 2, kCube, false, 5}},
      {"RGBA8 stacked layers", {6, 16, 16, 4, true, 0, 2, k2D, true}},
      {"RGBA8 3D tiled", {6, 8, 8, 4, true, 0, 2, k3D}},
      {"R8 3D linear", {2, 40, 8, 3, false, 2, 0, k3D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuestTexture& texture = Make(c.spec);
    WriteGuest(texture);
    // The counters run on from case to case, so only the difference is checked.
    const FrameCounters before = CurrentFrameCounters();
    ASSERT_TRUE(Upload(texture));
    EXPECT_FALSE(texture.dirty);
    EXPECT_EQ(texture.state, static_cast<std::uint32_t>(kSampledTextureState));
    EXPECT_NE(texture.view_index, kNoDescriptor);
    EXPECT_EQ(CurrentFrameCounters().texture_uploads, before.texture_uploads + 1);
    if (texture.array_or_3d) {
      // Subresource 0 holds all slices, for stacked layers as well as for 3D textures, so one read
      // covers the texture.
      EXPECT_EQ(ReadSubresource(texture, 0), Expected(texture, 0, 0, texture.layers));
      EXPECT_EQ(CurrentFrameCounters().bytes_uploaded, before.bytes_uploaded)
          << "array and 3D uploads are not counted";
      continue;
    }
    EXPECT_GT(CurrentFrameCounters().bytes_uploaded, before.bytes_uploaded);
    const std::uint32_t faces = texture.cube ? 6 : 1;
    for (std::uint32_t face = 0; face < faces; ++face) {
      for (std::uint32_t level = 0; level < texture.mip_levels; ++level) {
        // Direct3D 12 numbers subresources level by level within each face: with 6 levels, level 3
        // of face 2 is 2 * 6 + 3 = 15.
        EXPECT_EQ(ReadSubresource(texture, face * texture.mip_levels + level),
                  Expected(texture, level, face, 1))
            << "face " << face << " level " << level;
      }
    }
  }
}

TEST_F(TextureUploadTest, AnUploadRecordsOnlyWhatItNeedsOnceCurrent) {
  GuestTexture& texture = Make({6, 64, 64, 1, true, 0, 2});
  WriteGuest(texture);
  ASSERT_TRUE(Upload(texture));
  // Kept to show that the second upload fills the same resource and view instead of making new
  // ones.
  ID3D12Resource* host = texture.resource.Get();
  const std::uint32_t view = texture.view_index;
  // The game rewrites it: the same host copy is filled again.
  Physical(kTextureBase)[0] ^= 0xFF;
  // The test changes memory directly and sets the mark itself.
  texture.dirty = true;
  ASSERT_TRUE(Upload(texture));
  EXPECT_EQ(texture.resource.Get(), host);
  EXPECT_EQ(texture.view_index, view);
  // BlockByte gives 10 for this byte, so 245 is expected after the flip.
  EXPECT_EQ(ReadSubresource(texture, 0)[3],
            static_cast<std::uint8_t>(testing::BlockByte(0, 0, 0, 0, 3) ^ 0xFF))
      << "8in32: the guest's first byte is the texel's fourth";
}

TEST_F(TextureUploadTest, ARingWithoutRoomLeavesTheTextureDirty) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  GuestTexture& texture = Make({6, 64, 64, 1, true, 0, 2, k2D, false, 6});
  WriteGuest(texture);
  // Only 100 bytes are left, less than the 16384 of the base level, so nothing is uploaded.
  EXPECT_FALSE(Upload(texture, kUploadRingSize - 100));
  EXPECT_TRUE(texture.dirty);
  EXPECT_TRUE(log.Contains("Native renderer: upload ring full while uploading texture 40002000"));

  // The base level (64 rows of 256 bytes) fits exactly; its mips do not.
  log.Clear();
  // This upload succeeds because the base level can be sampled, yet the texture stays dirty
  // because its mips are missing.
  EXPECT_TRUE(Upload(texture, kUploadRingSize - 64 * 256));
  EXPECT_TRUE(texture.dirty) << "uploaded again in full at the next draw";
  EXPECT_EQ(texture.state, static_cast<std::uint32_t>(kSampledTextureState));
  EXPECT_EQ(ReadSubresource(texture, 0), Expected(texture, 0, 0, 1));
  EXPECT_TRUE(
      log.Contains("Native renderer: upload ring full while uploading mip 1 of texture 40002000"));

  log.Clear();
  // From offset 0 there is room for every level, so the flag clears and nothing is logged.
  EXPECT_TRUE(Upload(texture));
  EXPECT_FALSE(texture.dirty);
  EXPECT_TRUE(log.Find("upload ring full").empty());
}

TEST_F(TextureUploadTest, ATextureLargerThanTheRingIsReportedOnce) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  // 8192 x 4096 texels of 4 bytes: 128 MiB, more than a frame slot's ring holds.
  GuestTexture& texture = Make({6, 8192, 4096, 1, false, 256, 0});
  EXPECT_FALSE(Upload(texture));
  // The second attempt fails in the same way but adds no message, so a texture drawn every frame
  // does not fill the log.
  EXPECT_FALSE(Upload(texture));
  EXPECT_EQ(log.Find("upload ring full while uploading texture 40002000").size(), 1u);
  EXPECT_TRUE(texture.dirty);
}

TEST_F(TextureUploadTest, TextureMemoryOutsidePhysicalMemoryIsNotRead) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  // Its first page is the last one of the 512 MiB.
  GuestTexture& texture = Make({6, 64, 64, 1, true, 0, 2, k2D, false, 0, 0x1FFFF000});
  // The 16384 bytes would end at 0x20003000, which is 12288 past the end of physical memory. No
  // guest bytes are written first, as most of them would have no place to go.
  EXPECT_FALSE(Upload(texture));
  EXPECT_TRUE(texture.dirty);
  EXPECT_TRUE(
      log.Contains("Native renderer: texture 40002000 data at 1FFFF000 (16384 bytes) is "
                   "outside the 512 MiB of physical memory - not uploaded"));
}

TEST_F(TextureUploadTest, AnUploadWatchesTheBaseAndTheMipsAfterIt) {
  int handle = 0;
  // Watching needs a handle that is not null; here the address of a local serves. It must be taken
  // back before the test ends.
  PageWatches().set_invalidation_handle(&handle);
  GuestTexture& texture = Make({6, 64, 64, 1, true, 0, 2, k2D, false, 6, 0x003FC000});
  WriteGuest(texture);
  texture.invalidated = true;
  ASSERT_TRUE(Upload(texture));
  // The second upload arms the watch again, which must not add a second entry.
  ASSERT_TRUE(Upload(texture));
  EXPECT_TRUE(texture.watched);
  EXPECT_FALSE(texture.invalidated);
  {
    // The scope ends the lock before ReleaseTextureHost, which takes the entry out of this list.
    std::lock_guard lock(PageWatches().mutex());
    const std::vector<PageWatch>& entries = PageWatches().EntriesLocked();
    ASSERT_EQ(entries.size(), 1u) << "arming again replaces the entry";
    EXPECT_EQ(entries[0].physical_start, 0x003FC000u);
    // The base level ends at 0x003FC000 + 0x4000 = 0x00400000, exactly where the mips begin, so
    // one entry covers both.
    EXPECT_EQ(entries[0].length, 0x4000 + texture.info.mip_size);
    EXPECT_EQ(entries[0].texture, &texture);
  }
  // The entry points at the record, so releasing the host copy must remove it too.
  ReleaseTextureHost(texture, true);
  EXPECT_EQ(PageWatches().Size(), 0u);
  PageWatches().set_invalidation_handle(nullptr);

  // The released host copy is made again, so the upload itself works without a handle.
  ASSERT_TRUE(Upload(texture));
  EXPECT_FALSE(texture.watched) << "nothing is watched without the callback";
  EXPECT_EQ(PageWatches().Size(), 0u);
}

}  // namespace
}  // namespace tw::native
