// Surface host textures on the device: their scale and formats, the views they get, a full heap
// and failed creations.
#include "native_renderer/surface_host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "context_test_support.h"
#include "device_fault.h"
#include "log_capture.h"
#include "native_renderer/format_tables.h"
#include "native_renderer/guest_records.h"
#include "native_renderer/renderer_counters.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using testing::DeviceFault;

// Supplies an initialised render context on the test device and an empty log. The context starts
// anew for each test, but not for each case inside one, which is why the cases compare heap counts
// before and after.
class SurfaceHostTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(InitContext(context_));
    LogCapture::Get().Clear();
  }
  // Describes a surface that has no host texture yet; the host format and the depth flag follow
  // from the guest format as they do in the renderer's tables. The address is the same for each
  // surface, which matters to tests that count messages, because the message budget goes by
  // address.
  static GuestSurface Surface(std::uint32_t width, std::uint32_t height,
                              std::uint32_t guest_format) {
    GuestSurface surface;
    surface.address = 0x40001000;
    surface.width = width;
    surface.height = height;
    surface.guest_format = guest_format;
    const SurfaceHostFormat host = SurfaceFormatOf(guest_format);
    surface.host_format = host.dxgi_format;
    surface.depth = host.depth;
    return surface;
  }
  // Takes every index of the heap.
  static void Fill(DescriptorHeap& heap) {
    // Allocate returns kNoDescriptor once the heap is full, which ends the loop. The indices are
    // not kept, so a test that needs room again has to free one by number.
    while (heap.Allocate() != kNoDescriptor) {
    }
  }

  RenderContext context_;
};

TEST_F(SurfaceHostTest, SurfacesGetTexturesAtTheirScaleWithTheFormatsOfTheirClass) {
  // The scale a surface gets can be lower than the context's: 1280x64 stays at 1 in a context of
  // scale 2, while 128x128 takes the full 3. Depth surfaces have a typeless texture, since the
  // depth view and the shader view read the same memory through two different typed formats.
  const struct {
    std::uint32_t width, height, guest_format, context_scale;
    std::uint32_t scale;
    DXGI_FORMAT texture, target_view, shader_view;
  } cases[] = {
      {1280, 720, 6, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM,
       DXGI_FORMAT_R8G8B8A8_UNORM},
      {1280, 64, 6, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM,
       DXGI_FORMAT_R8G8B8A8_UNORM},
      {128, 128, 0x1A, 3, 3, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT,
       DXGI_FORMAT_R16G16B16A16_FLOAT},
      {640, 360, 24, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM,
       DXGI_FORMAT_R8G8B8A8_UNORM},
      {1280, 720, 22, 2, 2, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_R24_UNORM_X8_TYPELESS},
      {1280, 720, 0x80000017, 1, 1, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT,
       DXGI_FORMAT_R32_FLOAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " format " << std::hex << c.guest_format);
    context_.scale = c.context_scale;
    GuestSurface surface = Surface(c.width, c.height, c.guest_format);
    // Taken before the call, because indices used by earlier cases are still counted in the heaps.
    const std::uint32_t views = context_.view_heap.InUse();
    const std::uint32_t targets =
        surface.depth ? context_.dsv_heap.InUse() : context_.rtv_heap.InUse();
    ASSERT_TRUE(EnsureSurfaceHost(context_, surface));
    EXPECT_EQ(surface.scale, c.scale);
    const D3D12_RESOURCE_DESC desc = rex::ui::d3d12::GetResourceDesc(surface.resource.Get());
    // For 1280x720 at scale 2 the texture must be 2560x1440. The width is widened first because
    // D3D12 keeps it in 64 bits.
    EXPECT_EQ(desc.Width, std::uint64_t{c.width} * c.scale);
    EXPECT_EQ(desc.Height, c.height * c.scale);
    EXPECT_EQ(desc.Format, c.texture);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(desc.Flags, surface.depth ? D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL
                                        : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    // The recorded state has to match the one the texture is created in, or the first barrier
    // would name a wrong state before it.
    EXPECT_EQ(surface.state,
              static_cast<std::uint32_t>(surface.depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE
                                                       : D3D12_RESOURCE_STATE_RENDER_TARGET));
    const SurfaceFormats formats = SurfaceFormatsOf(surface);
    EXPECT_EQ(formats.target_view, c.target_view);
    EXPECT_EQ(formats.shader_view, c.shader_view);
    const D3D12_CLEAR_VALUE clear = DescribeSurfaceTexture(surface, c.scale).clear;
    EXPECT_EQ(clear.Format, c.target_view) << "the clear value names the typed format";
    if (surface.depth) {
      EXPECT_EQ(clear.DepthStencil.Depth, 1.0f);
    }
    // A surface takes one index from the shader view heap and one from the heap of its target
    // kind.
    EXPECT_EQ(context_.view_heap.InUse(), views + 1);
    EXPECT_EQ(surface.depth ? context_.dsv_heap.InUse() : context_.rtv_heap.InUse(), targets + 1);

    ASSERT_TRUE(EnsureSurfaceHost(context_, surface)) << "a second bind takes nothing";
    EXPECT_EQ(context_.view_heap.InUse(), views + 1);
  }
}

TEST_F(SurfaceHostTest, AFullHeapCostsNoTextureAndGivesTheOtherIndexBack) {
  // The member pointer selects the heap to exhaust, so the same steps cover both target heaps and
  // the shader view heap.
  const struct {
    std::uint32_t guest_format;
    DescriptorHeap RenderContext::*full;
    const char* name;
  } cases[] = {
      {6, &RenderContext::rtv_heap, "render target view"},
      {22, &RenderContext::dsv_heap, "depth stencil view"},
      {6, &RenderContext::view_heap, "shader view"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own context, because filling a heap would spoil the shared one for the
    // cases that follow.
    RenderContext context;
    ASSERT_TRUE(InitContext(context));
    DescriptorHeap& full = context.*c.full;
    Fill(full);
    // Counted after the fill, so the checks below also show that the other heap got back any index
    // taken before the failure.
    const std::uint32_t views = context.view_heap.InUse();
    const std::uint32_t targets = context.rtv_heap.InUse();
    const std::uint32_t depth_targets = context.dsv_heap.InUse();
    GuestSurface surface = Surface(1280, 720, c.guest_format);
    EXPECT_FALSE(EnsureSurfaceHost(context, surface));
    // The surface must look untouched after the failure: no texture and no index left in it.
    // Otherwise a later bind could take it for finished or use an index that belongs to another
    // object.
    EXPECT_FALSE(surface.resource);
    EXPECT_EQ(surface.target_view, kNoDescriptor);
    EXPECT_EQ(surface.shader_view, kNoDescriptor);
    EXPECT_EQ(context.view_heap.InUse(), views);
    EXPECT_EQ(context.rtv_heap.InUse(), targets);
    EXPECT_EQ(context.dsv_heap.InUse(), depth_targets);
    EXPECT_TRUE(LogCapture::Get().Contains(
        fmt::format("Native renderer: {} descriptor heap full, the object is not drawn", c.name)));

    // One free index is enough, since a surface needs a single one from each heap it uses.
    full.Free(0);
    EXPECT_TRUE(EnsureSurfaceHost(context, surface)) << "the next bind tries again";
  }
}

TEST_F(SurfaceHostTest, AScaledSurfaceThatCannotBeMadeFallsBackToItsOwnSize) {
  context_.scale = 2;
  GuestSurface surface = Surface(1280, 720, 6);
  const std::uint32_t fallbacks = WindowCounters().fallbacks_1x.load();
  {
    // Makes the first texture creation fail and lets the next one through. The fault lasts only
    // for this block.
    DeviceFault fault(device(), &ID3D12Device::CreateCommittedResource, 1);
    ASSERT_TRUE(EnsureSurfaceHost(context_, surface));
  }
  // The surface records the scale it really got, although the context stays at 2, so code that
  // uses the surface must go by the surface's own scale.
  EXPECT_EQ(surface.scale, 1u);
  EXPECT_EQ(rex::ui::d3d12::GetResourceDesc(surface.resource.Get()).Width, 1280u);
  EXPECT_EQ(WindowCounters().fallbacks_1x.load(), fallbacks + 1);
  EXPECT_EQ(LogCapture::Get().Find("Native renderer health: surface").size(), 1u);
  // The host size in the message is that of the failed attempt, 1280x720 times 2, and not of the
  // texture that was made in the end. 8007000E is E_OUTOFMEMORY.
  EXPECT_TRUE(LogCapture::Get().Contains(
      "Native renderer health: surface 40001000 1280x720 (host 2560x1440) format 6 not created: "
      "HRESULT 8007000E, out of video memory; retrying at 1x"));
}

TEST_F(SurfaceHostTest, ASurfaceThatCannotBeMadeGivesItsIndicesBack) {
  // Scale 1 has no smaller size to fall back to, while scale 2 goes through the retry first. Both
  // must end in the same clean failure.
  for (const std::uint32_t context_scale : {1u, 2u}) {
    SCOPED_TRACE(context_scale);
    context_.scale = context_scale;
    GuestSurface surface = Surface(1280, 720, 23);
    surface.address += context_scale;  // a message budget of its own
    // Neither heap may have grown after the failure, however many attempts were made; a leak here
    // would use up the heap a little with each bind that fails.
    const std::uint32_t views = context_.view_heap.InUse();
    const std::uint32_t depth_targets = context_.dsv_heap.InUse();
    {
      // Both the scaled attempt and the one at scale 1 fail.
      DeviceFault fault(device(), &ID3D12Device::CreateCommittedResource, 1, 2);
      EXPECT_FALSE(EnsureSurfaceHost(context_, surface));
    }
    EXPECT_FALSE(surface.resource);
    EXPECT_EQ(surface.target_view, kNoDescriptor);
    EXPECT_EQ(surface.shader_view, kNoDescriptor);
    EXPECT_EQ(context_.view_heap.InUse(), views);
    EXPECT_EQ(context_.dsv_heap.InUse(), depth_targets);
    // The search includes the address, 40001001 in the first pass and 40001002 in the second, so
    // each pass counts only its own messages.
    EXPECT_EQ(LogCapture::Get()
                  .Find(fmt::format("Native renderer health: surface {:08X}", surface.address))
                  .size(),
              1u)
        << "no second report for the retry";
  }
}

}  // namespace
}  // namespace tw::native
