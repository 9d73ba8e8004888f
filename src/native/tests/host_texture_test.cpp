/*
 * Checks how a guest texture record gets its D3D12 copy and how it loses it again, on a device
 * whose calls can be made to fail. EnsureHostTexture turns a prepared record into a resource plus
 * one index of the view heap, and a failure must leave neither behind. ReleaseTextureHost hands
 * both to the deferred queue, where they wait for the GPU. The tests measure heap use, counters
 * and queue length against values read just before, and look for the failure lines in the captured
 * log.
 */
#include "native_renderer/host_texture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device_fault.h"
#include "heap_exhausted.h"
#include "log_capture.h"
#include "native_renderer/deferred_release.h"
#include "native_renderer/page_watch.h"
#include "native_renderer/renderer_counters.h"
#include "texture_device_fixture.h"

namespace tw::native {
namespace {

using rex::graphics::xenos::TextureFormat;
using rex::test::LogCapture;
using rex::ui::d3d12::GetResourceDesc;
using testing::DeviceFault;
using testing::PreparedRecord;
using testing::TextureDeviceTest;

TEST_F(TextureDeviceTest, HostTexturesTakeTheirScaleAndDescription) {
  // One guest record, the scale setting in force when its copy is made, and the description the
  // resource must then have. Width and height are in host texels, after scaling and rounding to
  // blocks.
  struct Case {
    const char* what;
    std::unique_ptr<GuestTexture> texture;
    std::uint32_t scale_setting;
    D3D12_RESOURCE_DIMENSION dimension;
    std::uint64_t width;
    std::uint32_t height;
    std::uint32_t depth_or_layers;
    std::uint32_t mips;
    bool render_target;
    std::uint32_t host_scale;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, std::unique_ptr<GuestTexture> texture, std::uint32_t scale,
                       D3D12_RESOURCE_DIMENSION dimension, std::uint64_t width,
                       std::uint32_t height, std::uint32_t depth, std::uint32_t mips,
                       bool render_target, std::uint32_t host_scale) {
    cases.push_back({what, std::move(texture), scale, dimension, width, height, depth, mips,
                     render_target, host_scale});
  };
  constexpr auto k2D = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  constexpr auto k3D = D3D12_RESOURCE_DIMENSION_TEXTURE3D;
  // A resolve target grows with the setting, 1280x720 to 2560x1440 at 2, and gets a single mip
  // level whatever the record asked for. The record's own mip_levels is overwritten with 1 to
  // match.
  auto resolve = PreparedRecord(0x100, TextureFormat::k_8_8_8_8, 28, 1280, 720);
  resolve->resolve_target = true;
  resolve->mip_levels = 5;
  add("resolve target at scale 2", std::move(resolve), 2, k2D, 2560, 1440, 1, 1, true, 2);
  // Differs from the record above in width, not height, so it is the 64 texels across that keep it
  // at 1x.
  auto narrow = PreparedRecord(0x200, TextureFormat::k_8_8_8_8, 28, 64, 720);
  narrow->resolve_target = true;
  add("narrow resolve target stays at 1x", std::move(narrow), 2, k2D, 64, 720, 1, 1, true, 1);
  auto plain = PreparedRecord(0x300, TextureFormat::k_8_8_8_8, 28, 256, 256);
  plain->mip_levels = 9;
  add("guest texture at 1x whatever the setting", std::move(plain), 3, k2D, 256, 256, 1, 9, true,
      1);
  // The six faces become six array layers, although the record's layer count is not set here.
  auto cube = PreparedRecord(0x400, TextureFormat::k_8_8_8_8, 28, 32, 32);
  cube->cube = true;
  cube->mip_levels = 6;
  add("cube", std::move(cube), 1, k2D, 32, 32, 6, 6, true, 1);
  // D3D12 does not allow block-compressed formats as render targets, so the flag has to be left
  // out for them.
  auto bc1 = PreparedRecord(0x500, TextureFormat::k_DXT1, 71, 64, 64);
  bc1->mip_levels = 7;
  add("BC1 without the render-target flag", std::move(bc1), 1, k2D, 64, 64, 1, 7, false, 1);
  // Compressed sides are rounded up to a multiple of 4: 6x6 becomes 8x8 here, and 100x50 below
  // becomes 100x52 because 100 is already a multiple.
  add("BC1 6x6 in whole blocks", PreparedRecord(0x600, TextureFormat::k_DXT1, 71, 6, 6), 1, k2D, 8,
      8, 1, 1, false, 1);
  auto bc3 = PreparedRecord(0x700, TextureFormat::k_DXT4_5, 77, 100, 50);
  bc3->mip_levels = 7;
  add("BC3 100x50 in whole blocks", std::move(bc3), 1, k2D, 100, 52, 1, 7, false, 1);
  // With array_or_3d set the layers become the depth of a 3D texture; the next record leaves it
  // unset, and its layers stay array slices.
  auto volume = PreparedRecord(0x800, TextureFormat::k_32_FLOAT, 41, 16, 16);
  volume->array_or_3d = true;
  volume->layers = 8;
  add("3D", std::move(volume), 1, k3D, 16, 16, 8, 1, true, 1);
  auto array = PreparedRecord(0x900, TextureFormat::k_8, 61, 16, 16);
  array->layers = 4;
  add("2D of four layers", std::move(array), 1, k2D, 16, 16, 4, 1, true, 1);

  for (Case& c : cases) {
    context().scale = c.scale_setting;
    // Read anew for each row, because the earlier textures are still alive in cases and keep their
    // indices.
    const std::uint32_t in_use = context().view_heap.InUse();
    ASSERT_TRUE(EnsureHostTexture(*c.texture)) << c.what;
    ASSERT_TRUE(c.texture->resource) << c.what;
    const D3D12_RESOURCE_DESC desc = GetResourceDesc(c.texture->resource.Get());
    EXPECT_EQ(desc.Dimension, c.dimension) << c.what;
    EXPECT_EQ(desc.Width, c.width) << c.what;
    EXPECT_EQ(desc.Height, c.height) << c.what;
    EXPECT_EQ(desc.DepthOrArraySize, c.depth_or_layers) << c.what;
    EXPECT_EQ(desc.MipLevels, c.mips) << c.what;
    EXPECT_EQ(desc.Format, static_cast<DXGI_FORMAT>(c.texture->host_format)) << c.what;
    EXPECT_EQ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) != 0, c.render_target)
        << c.what;
    EXPECT_EQ(c.texture->host_scale, c.host_scale) << c.what;
    EXPECT_EQ(c.texture->mip_levels, c.mips) << c.what;
    // The copy starts out ready to receive texels, so a first upload needs no barrier before it.
    EXPECT_EQ(c.texture->state, static_cast<std::uint32_t>(D3D12_RESOURCE_STATE_COPY_DEST))
        << c.what;
    EXPECT_NE(c.texture->view_index, kNoDescriptor) << c.what;
    EXPECT_EQ(context().view_heap.InUse(), in_use + 1) << c.what;

    // Asking again for a record that has its copy must succeed without making anything, or each
    // repeat would cost another resource and view index.
    ID3D12Resource* made = c.texture->resource.Get();
    EXPECT_TRUE(EnsureHostTexture(*c.texture)) << c.what;
    EXPECT_EQ(c.texture->resource.Get(), made) << c.what;
    EXPECT_EQ(context().view_heap.InUse(), in_use + 1) << c.what << ": no second index";
  }
}

// Three reasons for refusal: the record was not prepared, its host format is 0, or one side is 0.
// None of them may leave a resource or a used view index behind.
TEST_F(TextureDeviceTest, RecordsThatCannotHaveAHostCopyAreRefused) {
  const auto unprepared_record = PreparedRecord(0x10, TextureFormat::k_8_8_8_8, 28, 64, 64);
  GuestTexture& unprepared = *unprepared_record;
  unprepared.prepared = false;
  const auto unsupported_record = PreparedRecord(0x20, TextureFormat::k_2_10_10_10, 0, 64, 64);
  GuestTexture& unsupported = *unsupported_record;
  const auto empty_record = PreparedRecord(0x30, TextureFormat::k_8_8_8_8, 28, 0, 64);
  GuestTexture& empty = *empty_record;
  const std::uint32_t in_use = context().view_heap.InUse();
  for (GuestTexture* texture : {&unprepared, &unsupported, &empty}) {
    EXPECT_FALSE(EnsureHostTexture(*texture));
    EXPECT_FALSE(texture->resource);
    EXPECT_EQ(texture->view_index, kNoDescriptor);
  }
  EXPECT_EQ(context().view_heap.InUse(), in_use);
}

// The record is at 1x already, so there is no smaller size to retry and the one failure is final.
TEST_F(TextureDeviceTest, AFormatTheDeviceRejectsGivesTheHealthMessageAndNoCopy) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  const auto texture_record = PreparedRecord(0x1B00, TextureFormat::k_1_5_5_5, 86, 64, 32);
  GuestTexture& texture = *texture_record;
  const std::uint32_t in_use = context().view_heap.InUse();
  EXPECT_FALSE(EnsureHostTexture(texture));
  EXPECT_FALSE(texture.resource);
  EXPECT_EQ(texture.view_index, kNoDescriptor);
  EXPECT_EQ(context().view_heap.InUse(), in_use) << "the view index went back";
  EXPECT_TRUE(log.Contains(
      "Native renderer health: texture 00001B00 64x32 (host 64x32) format 86 not created: "
      "HRESULT 80070057, the driver rejected the format / size / flags combination"));
}

TEST_F(TextureDeviceTest, AVolumeResolveTargetIsCappedToTheSideLimit) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  const auto volume_record = PreparedRecord(0x3D00, TextureFormat::k_8, 61, 1200, 1200);
  GuestTexture& volume = *volume_record;
  volume.resolve_target = true;
  volume.array_or_3d = true;
  volume.layers = 1200;
  // Twice 1200 is 2400, above the 2048 that D3D12 allows per side of a 3D texture, so the scale is
  // dropped before creation is tried.
  context().scale = 2;
  const std::uint32_t capped = WindowCounters().scale_capped_3d.load();
  // The capped description is what matters; 1.7 GB of texels are not made.
  DeviceFault fault(context().device.Get(), &ID3D12Device::CreateCommittedResource, 1);
  EXPECT_FALSE(EnsureHostTexture(volume));
  EXPECT_EQ(volume.host_scale, 1u);
  EXPECT_EQ(WindowCounters().scale_capped_3d.load(), capped + 1);
  EXPECT_TRUE(
      log.Contains("Native renderer health: 3D texture 00003D00 1200x1200 x1200 kept at "
                   "1x instead of 2x (D3D12 allows 2048 per side for 3D textures)"));
  EXPECT_TRUE(
      log.Contains("texture 00003D00 1200x1200 x1200 (3D) (host 1200x1200) format 61 not "
                   "created: HRESULT 8007000E, out of video memory"));
  EXPECT_FALSE(log.Contains("retrying")) << "kept at 1x, nothing to retry";
}

// Goes through the steps in the order they can fail: taking a view index, creating the resource,
// and creating it again at 1x. The blocks share one context, so a scale set in one still holds in
// the next.
TEST_F(TextureDeviceTest, AFailureAtEachCreationStep) {
  LogCapture& log = LogCapture::Get();
  const auto resolve_target = [](std::uint32_t object) {
    auto texture = PreparedRecord(object, TextureFormat::k_8_8_8_8, 28, 1280, 720);
    texture->resolve_target = true;
    return texture;
  };
  DescriptorHeap& views = context().view_heap;

  {
    SCOPED_TRACE("no free shader view");
    const testing::HeapExhausted full(views);
    log.Clear();
    const auto texture_record = PreparedRecord(0x5100, TextureFormat::k_8_8_8_8, 28, 64, 64);
    GuestTexture& texture = *texture_record;
    EXPECT_FALSE(EnsureHostTexture(texture));
    EXPECT_FALSE(texture.resource);
    EXPECT_TRUE(
        log.Contains("Native renderer: shader view descriptor heap full, the object is not drawn"));
  }
  // Read only after the block above has closed, since HeapExhausted returns its indices in its
  // destructor.
  const std::uint32_t in_use = views.InUse();
  {
    SCOPED_TRACE("creation at 1x");
    log.Clear();
    const auto texture_record = PreparedRecord(0x5200, TextureFormat::k_8_8_8_8, 28, 64, 64);
    GuestTexture& texture = *texture_record;
    DeviceFault fault(context().device.Get(), &ID3D12Device::CreateCommittedResource, 1);
    EXPECT_FALSE(EnsureHostTexture(texture));
    EXPECT_EQ(views.InUse(), in_use);
    EXPECT_EQ(log.Find("not created").size(), 1u);
  }
  {
    SCOPED_TRACE("a scaled resolve target falls back to 1x");
    log.Clear();
    context().scale = 2;
    const std::uint32_t fallbacks = WindowCounters().fallbacks_1x.load();
    const auto texture_record = resolve_target(0x5300);
    GuestTexture& texture = *texture_record;
    {
      // Only the first call fails, so the attempt at 2560x1440 is lost and the second one at
      // 1280x720 goes through.
      DeviceFault fault(context().device.Get(), &ID3D12Device::CreateCommittedResource, 1);
      EXPECT_TRUE(EnsureHostTexture(texture));
    }
    EXPECT_EQ(texture.host_scale, 1u);
    EXPECT_EQ(GetResourceDesc(texture.resource.Get()).Width, 1280u);
    EXPECT_EQ(WindowCounters().fallbacks_1x.load(), fallbacks + 1);
    EXPECT_TRUE(
        log.Contains("texture 00005300 1280x720 (host 2560x1440) format 28 not created: "
                     "HRESULT 8007000E, out of video memory; retrying at 1x"));
  }
  {
    SCOPED_TRACE("the fallback fails too");
    log.Clear();
    // A format the device rejects at every size.
    const auto texture_record = PreparedRecord(0x5400, TextureFormat::k_1_5_5_5, 86, 1280, 720);
    GuestTexture& texture = *texture_record;
    // The setting is still 2 from the block above, so this record is tried at 2x and then at 1x.
    // Both attempts fail, and the view index must come back after the second.
    texture.resolve_target = true;
    const std::uint32_t before = views.InUse();
    EXPECT_FALSE(EnsureHostTexture(texture));
    EXPECT_FALSE(texture.resource);
    EXPECT_EQ(views.InUse(), before);
    EXPECT_EQ(log.Find("not created").size(), 1u) << "the second failure is not reported";
  }
}

// Follows a host copy from release until its view index can be used again. The shader view and the
// texture have to wait, as the GPU may still read them, while render-target views can go at once
// because D3D12 reads those descriptors when the command is recorded.
TEST_F(TextureDeviceTest, ReleasingAHostCopyDefersItsShaderViewAndTexture) {
  const auto texture_record = PreparedRecord(0x6000, TextureFormat::k_8_8_8_8, 28, 64, 64);
  GuestTexture& texture = *texture_record;
  ASSERT_TRUE(EnsureHostTexture(texture));
  DescriptorHeap& targets = context().rtv_heap;
  const std::uint32_t targets_in_use = targets.InUse();
  // These three indices come from the render-target heap, and after the release its use must be
  // back at the count read above.
  texture.second_view_index = targets.Allocate();
  texture.extra_view_indices = {targets.Allocate(), targets.Allocate()};
  texture.replaced = true;
  texture.replacement_key = 0x1234;
  texture.watched = true;
  PageWatches().Add({0x100000, 0x4000, &texture, nullptr});
  PageWatches().Add({0x200000, 0x4000, &texture, nullptr});
  const std::uint32_t view = texture.view_index;
  const std::size_t waiting = DeferredRelease().Waiting();
  const std::uint32_t retired = WindowCounters().retired.load();

  // Passing false clears the record's watched flag but leaves both page watches registered. They
  // were added with a pointer to this record, so it must not be destroyed before they are removed.
  ReleaseTextureHost(texture, false);
  EXPECT_FALSE(texture.resource);
  EXPECT_EQ(texture.view_index, kNoDescriptor);
  EXPECT_EQ(texture.second_view_index, kNoDescriptor);
  EXPECT_TRUE(texture.extra_view_indices.empty());
  EXPECT_EQ(texture.state, 0u);
  EXPECT_FALSE(texture.watched);
  EXPECT_FALSE(texture.replaced);
  EXPECT_EQ(texture.replacement_key, 0u);
  EXPECT_TRUE(texture.dirty) << "the record keeps its dirty flag";
  EXPECT_EQ(targets.InUse(), targets_in_use) << "render-target views go back at once";
  EXPECT_EQ(DeferredRelease().Waiting(), waiting + 2) << "the shader view and the texture";
  EXPECT_EQ(WindowCounters().retired.load(), retired + 1);
  EXPECT_EQ(PageWatches().Size(), 2u) << "without unwatch the watches stay";

  // The view comes back only once the frame that may still read it has finished.
  const std::uint32_t next = context().view_heap.Allocate();
  EXPECT_NE(next, view);
  // The heap hands out the index freed last. This one goes back before the deferred view does, so
  // the view is on top when the next allocation asks.
  context().view_heap.Free(next);
  // An empty command list is enough to let the GPU finish a submission; ReleaseCompleted then
  // frees what was waiting for it.
  testing::RunOnGpu(context(), [](ID3D12GraphicsCommandList*) {});
  ReleaseCompleted();
  EXPECT_EQ(DeferredRelease().Waiting(), waiting);
  EXPECT_EQ(context().view_heap.Allocate(), view);
  context().view_heap.Free(view);

  ASSERT_TRUE(EnsureHostTexture(texture));
  ReleaseTextureHost(texture, true);
  EXPECT_EQ(PageWatches().Size(), 0u);
}

}  // namespace
}  // namespace tw::native
