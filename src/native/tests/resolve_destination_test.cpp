/*
 * Drives PrepareResolveDestination against a texture device and checks what it leaves behind: the
 * guest texture's flags, its host resource, its shader view and its scale. Most tests make the
 * host copy first with EnsureHostTexture, note its resource pointer and view index, then prepare
 * the destination and compare. HeapExhausted fills a descriptor heap to reach the paths where no
 * view can be made. Each test ends by handing its host objects back with ReleaseTextureHost while
 * the record still exists.
 */
#include "native_renderer/resolve_destination.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "heap_exhausted.h"
#include "log_capture.h"
#include "native_renderer/host_texture.h"
#include "native_renderer/renderer_counters.h"
#include "texture_device_fixture.h"

namespace tw::native {
namespace {

using rex::graphics::xenos::TextureFormat;
using rex::test::LogCapture;
using rex::ui::d3d12::GetResourceDesc;
using testing::HeapExhausted;
using testing::PreparedRecord;
using testing::TextureDeviceTest;

constexpr std::uint32_t kRgba8 = DXGI_FORMAT_R8G8B8A8_UNORM;

TEST_F(TextureDeviceTest, ADestinationThatCannotBeWrittenIsLeftAsItWas) {
  LogCapture& log = LogCapture::Get();
  struct Case {
    const char* what;
    std::unique_ptr<GuestTexture> texture;
    DescriptorHeap* exhausted;
    const char* message;
  };
  // Each case stops at a different step: a format with no render-target view, a full render-target
  // heap, and a full shader view heap. The last needs its 3 levels: they force the copy to be made
  // again, and a new copy cannot do without a new shader view.
  Case cases[] = {
      {"BC1", PreparedRecord(0xB100, TextureFormat::k_DXT1, DXGI_FORMAT_BC1_UNORM, 64, 64), nullptr,
       "Native renderer: resolve destination 0000B100 has no host RTV (format 71)"},
      {"no render-target view", PreparedRecord(0xB200, TextureFormat::k_8_8_8_8, kRgba8, 64, 64),
       &context().rtv_heap, "Native renderer: render target view descriptor heap full"},
      {"no shader view for the copy made again",
       PreparedRecord(0xB300, TextureFormat::k_8_8_8_8, kRgba8, 256, 256, 3), &context().view_heap,
       "Native renderer: shader view descriptor heap full"},
  };
  for (Case& c : cases) {
    log.Clear();
    GuestTexture& texture = *c.texture;
    ASSERT_TRUE(EnsureHostTexture(texture)) << c.what;
    // Noted before the call, so that a refusal can be shown to keep the very same copy and view,
    // not equal ones made afresh.
    ID3D12Resource* resource = texture.resource.Get();
    const std::uint32_t view = texture.view_index;
    std::optional<HeapExhausted> full;
    // The heap is filled only now because EnsureHostTexture has already taken the texture's own
    // shader view from it. The BC1 case names no heap and runs with room in both.
    if (c.exhausted) full.emplace(*c.exhausted);
    EXPECT_FALSE(PrepareResolveDestination(texture, 0)) << c.what;
    EXPECT_FALSE(texture.resolve_target) << c.what;
    // A refused destination still depends on guest memory, so the flag must stay set. A successful
    // call clears it, as the mipmapped test below shows.
    EXPECT_TRUE(texture.dirty) << c.what;
    EXPECT_EQ(texture.resource.Get(), resource) << c.what << ": its copy is kept";
    EXPECT_EQ(texture.view_index, view) << c.what;
    EXPECT_TRUE(log.Contains(c.message)) << c.what;
    // Ends the exhaustion before the texture is released. Left to the end of the loop body, it
    // would end after the release.
    full.reset();
    ReleaseTextureHost(texture, true);
  }
}

TEST_F(TextureDeviceTest, AMipmappedDestinationIsMadeAgainOnceWithOneLevel) {
  const auto record = PreparedRecord(0xC100, TextureFormat::k_8_8_8_8, kRgba8, 256, 256, 4);
  GuestTexture& texture = *record;
  ASSERT_TRUE(EnsureHostTexture(texture));
  ASSERT_EQ(GetResourceDesc(texture.resource.Get()).MipLevels, 4);
  // A baseline, so that the checks below count only what this test causes, whatever the counter
  // already holds.
  const std::uint32_t recreated = WindowCounters().recreated.load();

  const auto first = PrepareResolveDestination(texture, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(texture.resolve_target);
  EXPECT_FALSE(texture.dirty) << "never uploaded from guest memory again";
  EXPECT_EQ(GetResourceDesc(texture.resource.Get()).MipLevels, 1);
  EXPECT_EQ(WindowCounters().recreated.load(), recreated + 1);
  // Noted after the first call, since that call replaced the four-level resource.
  ID3D12Resource* copy = texture.resource.Get();

  const auto second = PrepareResolveDestination(texture, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(texture.resource.Get(), copy) << "kept at the same scale";
  EXPECT_EQ(second->ptr, first->ptr);
  EXPECT_EQ(WindowCounters().recreated.load(), recreated + 1);
  ReleaseTextureHost(texture, true);
}

TEST_F(TextureDeviceTest, TheFirstResolveRebuildsTheViewUnlessTheViewHeapIsFull) {
  for (const bool heap_full : {false, true}) {
    const auto record = PreparedRecord(0xC200, TextureFormat::k_8_8_8_8, kRgba8, 64, 64);
    GuestTexture& texture = *record;
    ASSERT_TRUE(EnsureHostTexture(texture));
    ID3D12Resource* copy = texture.resource.Get();
    const std::uint32_t view = texture.view_index;
    std::optional<HeapExhausted> full;
    if (heap_full) full.emplace(context().view_heap);
    // A full view heap is no failure here, unlike in the first test: the one-level resource is
    // kept, so the view made for it still describes it.
    ASSERT_TRUE(PrepareResolveDestination(texture, 0)) << heap_full;
    EXPECT_EQ(texture.resource.Get(), copy) << "one level at its scale: kept";
    if (heap_full) {
      EXPECT_EQ(texture.view_index, view) << "the old view stays while the GPU may read it";
    } else {
      EXPECT_NE(texture.view_index, view);
    }
    full.reset();
    ReleaseTextureHost(texture, true);
    ReleaseCompleted();
  }
}

TEST_F(TextureDeviceTest, DestinationsTakeTheResolveScaleAndAViewOfTheSliceWritten) {
  context().scale = 3;
  const auto small = PreparedRecord(0xD100, TextureFormat::k_8_8_8_8, kRgba8, 64, 64);
  // No EnsureHostTexture comes first in this test: preparing the destination makes the host
  // resource itself, at the scale it chooses.
  ASSERT_TRUE(PrepareResolveDestination(*small, 0));
  EXPECT_EQ(small->host_scale, 1u);
  EXPECT_EQ(GetResourceDesc(small->resource.Get()).Width, 64u);

  const auto large = PreparedRecord(0xD200, TextureFormat::k_8_8_8_8, kRgba8, 256, 128);
  ASSERT_TRUE(PrepareResolveDestination(*large, 0));
  EXPECT_EQ(large->host_scale, 3u);
  EXPECT_EQ(GetResourceDesc(large->resource.Get()).Width, 768u);

  // A 3D texture in Direct3D 12 may be at most 2048 texels on a side. 1024 at scale 3 would be
  // 3072, so the scale drops to 2, which gives exactly 2048.
  const auto volume = PreparedRecord(0xD300, TextureFormat::k_8, DXGI_FORMAT_R8_UNORM, 1024, 1024);
  volume->array_or_3d = true;
  volume->layers = 2;
  ASSERT_TRUE(PrepareResolveDestination(*volume, 1));
  EXPECT_EQ(volume->host_scale, 2u);
  EXPECT_EQ(GetResourceDesc(volume->resource.Get()).Width, 2048u);
  // The list has one entry per layer, but only the layer asked for gets a view: preparing slice 1
  // leaves entry 0 at kNoDescriptor.
  ASSERT_EQ(volume->extra_view_indices.size(), 2u);
  EXPECT_EQ(volume->extra_view_indices[0], kNoDescriptor);
  EXPECT_NE(volume->extra_view_indices[1], kNoDescriptor) << "the slice written has its view";
  EXPECT_EQ(volume->second_view_index, kNoDescriptor);

  for (GuestTexture* texture : {small.get(), large.get(), volume.get()}) {
    ReleaseTextureHost(*texture, true);
  }
  // Put back after the textures are released, so that the changed scale does not outlast the test.
  context().scale = 1;
}

}  // namespace
}  // namespace tw::native
