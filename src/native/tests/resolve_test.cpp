// Resolves, resolve clears, EDRAM transfers and target binding recorded into real frames on the
// device, and read back.
#include "native_renderer/resolve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "frame_test_support.h"
#include "log_capture.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/registry_state.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/render_targets.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_settings.h"
#include "native_renderer/renderer_state.h"
#include "native_renderer/resolved_alias.h"
#include "rex/ppc/memory.h"

namespace tw::native {
namespace {

using rex::graphics::xenos::TextureFormat;
using rex::test::LogCapture;
using testing::FrameTest;
using testing::TextureSpec;

constexpr std::uint32_t kRgba8 = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr std::uint32_t kRgba16f = DXGI_FORMAT_R16G16B16A16_FLOAT;

// Gives OnResolve what it works on: surfaces in the registry, and guest memory for the rectangle,
// colour and texture object it takes by address. The registry, the captured targets and the
// resolve targets are reached through global functions and outlive a test, so the fixture empties
// them itself.
class ResolveTest : public FrameTest {
 protected:
  // The captured target and depth surface are dropped before the records that own the surfaces are
  // destroyed, and the base class is torn down last.
  void TearDown() override {
    CaptureRenderTarget(0, 0);
    CaptureDepthSurface(0);
    {
      std::lock_guard lock(RegistryMutex());
      SurfaceRecords().clear();
    }
    // These entries are plain texture pointers, so none may carry over into the next test.
    ResolveTargets().clear();
    FrameTest::TearDown();
  }

  // The record is held by a unique_ptr, so the returned reference stays good when further surfaces
  // are added. Adding the same address again would destroy the first. Callers set other fields,
  // such as depth, on the result.
  GuestSurface& AddSurface(std::uint32_t address, std::uint32_t format, std::uint32_t host_format,
                           std::uint32_t width, std::uint32_t height, std::uint32_t base = 0) {
    auto surface = std::make_unique<GuestSurface>();
    surface->address = address;
    surface->guest_format = format;
    surface->host_format = host_format;
    surface->width = width;
    surface->height = height;
    surface->edram_base = base;
    GuestSurface& added = *surface;
    std::lock_guard lock(RegistryMutex());
    SurfaceRecords()[address] = std::move(surface);
    return added;
  }

  // EXPECT does not stop the caller, so a failed allocation marks the test as failed and the test
  // carries on with whatever address it got.
  std::uint32_t GuestAlloc(std::uint32_t size) {
    std::uint32_t address = 0;
    EXPECT_TRUE(memory_.virtual_heap()->Alloc(size, 0x1000, &address));
    return address;
  }

  // Four big-endian floats in guest memory.
  std::uint32_t GuestColour(float r, float g, float b, float a) {
    const std::uint32_t address = GuestAlloc(16);
    const float values[] = {r, g, b, a};
    for (std::uint32_t i = 0; i < 4; ++i) {
      // The float's bits are taken unchanged and stored high byte first: 1.0f is 0x3F800000 and
      // lies in memory as 3F 80 00 00.
      std::uint32_t bits = 0;
      std::memcpy(&bits, &values[i], 4);
      rex::ppc::StoreBE32(memory_.TranslateVirtual(0), address + 4 * i, bits);
    }
    return address;
  }

  // A guest texture object holding the fetch constant that the texture description gives, and
  // its record.
  std::uint32_t TextureObject(const TextureSpec& spec) {
    // The result is the address of the object, not of the texels. OnResolve and TextureForObject
    // take this one, while ResolveTargets is keyed by the base address of the texture.
    const std::uint32_t object = GuestAlloc(0x1000);
    const TextureFetch fetch = testing::FetchOf(spec);
    for (std::uint32_t i = 0; i < fetch.size(); ++i) {
      rex::ppc::StoreBE32(memory_.TranslateVirtual(0), object + kTextureObjectFetchOffset + 4 * i,
                          fetch[i]);
    }
    return object;
  }

  // The RGBA8 texels of a surface's host texture.
  static std::vector<std::uint8_t> ReadSurface(GuestSurface& surface) {
    // ReadSubresource takes a GuestTexture, so the surface's resource and present state are lent
    // to a temporary one. The state is a copy: whatever the read does to it stays in the
    // temporary. The tests call this after CloseFrame, as their last look at a surface.
    GuestTexture view;
    view.resource = surface.resource;
    view.state = surface.state;
    return ReadSubresource(view, 0);
  }
};

// An empty result fails at once, since the loop would otherwise pass without comparing anything. A
// difference of 1 is allowed for rounding: 0.5 is 127.5 in 8 bits and may come out as 127 or 128.
// A failed ASSERT leaves this function only, and the calling test goes on.
void ExpectEvery(const std::vector<std::uint8_t>& texels, std::vector<std::uint8_t> texel,
                 const char* what) {
  ASSERT_FALSE(texels.empty()) << what;
  ASSERT_EQ(texels.size() % texel.size(), 0u) << what;
  for (std::size_t i = 0; i < texels.size(); i += texel.size()) {
    for (std::size_t k = 0; k < texel.size(); ++k) {
      ASSERT_NEAR(texels[i + k], texel[k], 1) << what << " texel " << i / texel.size();
    }
  }
}

TEST_F(ResolveTest, AResolveCopiesTheTargetIntoTheDestinationThenRunsItsClears) {
  GuestSurface& target = AddSurface(0x5000, 6, kRgba8, 64, 64);
  CaptureRenderTarget(0, target.address);
  const std::uint32_t object =
      TextureObject({static_cast<std::uint32_t>(TextureFormat::k_8_8_8_8), 64, 64, 1, false, 2, 2});
  const std::uint32_t colour = GuestColour(0.25f, 0.5f, 0.75f, 1.0f);

  OnResolve(0x100, 0, 0, 0, 0, 0, colour, 1.0f);  // no destination: only the clear
  OnResolve(0x100, 0, object, 0, 0, 0, 0, 1.0f);  // the copy, then a clear to transparent black
  // Both calls clear, but only the second has a destination, hence one resolve and two clears. The
  // counters belong to the current frame, so they are read before it is closed.
  EXPECT_EQ(CurrentFrameCounters().resolves, 1u);
  EXPECT_EQ(CurrentFrameCounters().clears, 2u);
  EXPECT_EQ(CurrentFrameCounters().partial_resolves, 0u) << "no rectangle is the whole target";
  // The resolves are only recorded up to here. The frame has to be closed before the textures can
  // be read back.
  CloseFrame();

  GuestTexture* destination = TextureForObject(object);
  ASSERT_NE(destination, nullptr);
  EXPECT_TRUE(destination->resolve_target);
  EXPECT_EQ(ResolveTargets()[destination->info.base_address], destination);
  // The colour of the first clear shows that the copy ran before the second clear: in the other
  // order the destination would be all zero. 0.75 * 255 is 191.25, so 191.
  ExpectEvery(ReadSubresource(*destination, 0), {64, 128, 191, 255}, "the destination");
  ExpectEvery(ReadSurface(target), {0, 0, 0, 0}, "the target after the clear");
}

// A resolve's time counts from before it waits for the recording lock to after it has left it,
// in the total that the swap turns into its renderer CPU sample.
TEST_F(ResolveTest, AResolvesTimeWithItsLockWaitCountsInTheSwapsCpuTime) {
  constexpr auto kHeld = std::chrono::milliseconds(30);
  RendererCpuTicks().store(0);
  std::thread resolver;
  {
    // This thread holds the recording lock until the end of the block, so the resolver has to wait
    // for it.
    RecordScope scope("OnSwap");
    // Read before the thread starts. Read later, it could already include the resolver's overlap,
    // and the loop below would never end.
    const std::uint32_t overlaps = RecordingOverlapCount();
    // With every argument zero the resolve has no destination and nothing to clear, so nearly all
    // of its time is the wait.
    resolver = std::thread([] { OnResolve(0, 0, 0, 0, 0, 0, 0, 0.0f); });
    while (RecordingOverlapCount() == overlaps) std::this_thread::yield();
    // The count has moved, so the resolver has already met the held lock. The whole sleep
    // therefore falls inside its wait, which makes 30 ms a sure lower bound.
    std::this_thread::sleep_for(kHeld);
  }
  // Joined only after the block has released the lock. Inside it, each thread would wait for the
  // other.
  resolver.join();
  EXPECT_GE(TicksToMilliseconds(RendererCpuTicks().load()), 30.0);
  // The swap turns the same total into microseconds, 30 ms being 30000, and adds it to the timing
  // samples in milliseconds.
  const FrameCounters counters = OnSwap(0);
  EXPECT_GE(counters.renderer_cpu_microseconds, 30000u);
  ASSERT_FALSE(FrameTimingSamples().renderer_cpu.empty());
  EXPECT_GE(FrameTimingSamples().renderer_cpu.back(), 30.0f);
}

TEST_F(ResolveTest, APartialResolveIsWarnedAndCopiesTheWholeTarget) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  GuestSurface& target = AddSurface(0x5100, 6, kRgba8, 128, 64);
  CaptureRenderTarget(0, target.address);
  const std::uint32_t object = TextureObject(
      {static_cast<std::uint32_t>(TextureFormat::k_8_8_8_8), 128, 64, 1, false, 4, 2});
  const std::uint32_t rect = GuestAlloc(16);
  // Writes 0, 0, 32, 32: the two corners of a rectangle covering part of the 128x64 target.
  for (std::uint32_t i = 0; i < 4; ++i) {
    rex::ppc::StoreBE32(memory_.TranslateVirtual(0), rect + 4 * i, i < 2 ? 0u : 32u);
  }
  OnResolve(0x100, 0, 0, 0, 0, 0, GuestColour(1.0f, 0.0f, 0.0f, 1.0f), 1.0f);
  OnResolve(0, rect, object, 0, 0, 0, 0, 1.0f);
  EXPECT_EQ(CurrentFrameCounters().partial_resolves, 1u);
  CloseFrame();
  EXPECT_TRUE(log.Contains(
      fmt::format("Native renderer: partial resolve ignored: rect (0,0)-(32,32) point (0,0) level "
                  "0 dest {:08X} from 128x64",
                  object)));
  // All 128x64 texels are red, those outside the rectangle too, so the rectangle was reported but
  // did not limit the copy.
  ExpectEvery(ReadSubresource(*TextureForObject(object), 0), {255, 0, 0, 255}, "whole copy");
}

TEST_F(ResolveTest, ABoundTargetTakesOverTheTilesASevenEThreeTargetWroteOnce) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  // All three surfaces start at EDRAM base 10 and so share tiles. Only the first two have the same
  // size, which is what a transfer needs here.
  GuestSurface& scene = AddSurface(0x5200, 63, kRgba16f, 64, 32, 10);
  GuestSurface& final_image = AddSurface(0x5300, 6, kRgba8, 64, 32, 10);
  GuestSurface& other_size = AddSurface(0x5400, 6, kRgba8, 32, 32, 10);
  CaptureRenderTarget(0, scene.address);
  // The clear counts as a write and makes the scene the last writer of these tiles. Its red of 2.0
  // lies outside what 8 bits can hold, so the saturation shows in the result.
  OnResolve(0x100, 0, 0, 0, 0, 0, GuestColour(2.0f, 0.5f, 0.25f, 1.0f), 1.0f);
  {
    RecordScope scope("ExecuteDraw");
    CaptureRenderTarget(0, final_image.address);
    ASSERT_TRUE(BindTargets());
    EXPECT_EQ(Bindings().render_target, &final_image);
    EXPECT_EQ(CurrentFrameCounters().edram_transfers, 1u);
    // The first bind made final_image the owner of the tiles, so binding it again finds nothing to
    // move.
    ASSERT_TRUE(BindTargets());
    EXPECT_EQ(CurrentFrameCounters().edram_transfers, 1u) << "nothing written since";
    CaptureRenderTarget(0, other_size.address);
    ASSERT_TRUE(BindTargets());
    // A 32x32 target over tiles last written at 64x32 is bound without a transfer, and the log
    // names the last writer instead. That is 00005300, not the scene, because the transfer counted
    // as a write.
    EXPECT_EQ(CurrentFrameCounters().edram_transfers, 1u);
  }
  CloseFrame();
  EXPECT_TRUE(
      log.Contains("Native renderer: EDRAM transfer 00005200 (fmt 0000003F) -> 00005300 "
                   "(fmt 00000006) base 10 64x32 (7e3 -> 8888 saturate)"));
  EXPECT_TRUE(
      log.Contains("Native renderer: EDRAM tiles of surface 00005400 (32x32 fmt 00000006 "
                   "base 10) were last written by 00005300"));
  // 2.0 is clamped to 1.0 and gives 255, 0.5 gives 128 and 0.25 gives 64.
  ExpectEvery(ReadSurface(final_image), {255, 128, 64, 255}, "7e3 saturated into 8:8:8:8");
}

TEST_F(ResolveTest, TargetsBindAtTheSurfaceScaleAndOnlyAsTheirKind) {
  context().scale = 2;
  GuestSurface& colour = AddSurface(0x5500, 6, kRgba8, 256, 128);
  GuestSurface& depth = AddSurface(0x5600, 22, DXGI_FORMAT_D24_UNORM_S8_UINT, 256, 128);
  depth.depth = true;
  {
    RecordScope scope("ExecuteDraw");
    // No resolve has been recorded in this test, so the frame is opened by hand before anything is
    // bound.
    ASSERT_TRUE(BeginFrame());
    // The two addresses are swapped on purpose: each surface is offered in the role of the other.
    CaptureRenderTarget(0, depth.address);
    CaptureDepthSurface(colour.address);
    EXPECT_FALSE(BindTargets()) << "a depth surface is no colour target, and the other way round";
    CaptureRenderTarget(0, colour.address);
    CaptureDepthSurface(depth.address);
    ASSERT_TRUE(BindTargets());
    EXPECT_EQ(Bindings().render_target, &colour);
    EXPECT_EQ(Bindings().depth_surface, &depth);
    EXPECT_EQ(colour.scale, 2u);
    // Direct3D 12 needs these states for drawing, so binding must have moved both surfaces into
    // them.
    EXPECT_EQ(colour.state, static_cast<std::uint32_t>(D3D12_RESOURCE_STATE_RENDER_TARGET));
    EXPECT_EQ(depth.state, static_cast<std::uint32_t>(D3D12_RESOURCE_STATE_DEPTH_WRITE));
  }
  context().scale = 1;
}

// A resolve into a destination of the target's size and format that the blit would not change
// (mode 0) is a copy; a smaller destination, or a 7e3 target whose blit rounds, is still drawn.
TEST_F(ResolveTest, OnlyAResolveThatChangesNothingIntoTheSameShapeIsACopy) {
  GuestSurface& target = AddSurface(0x5700, 6, kRgba8, 64, 32);
  GuestSurface& scene = AddSurface(0x5800, 63, kRgba16f, 64, 32);
  const auto rgba8 = static_cast<std::uint32_t>(TextureFormat::k_8_8_8_8);
  const auto rgba16f = static_cast<std::uint32_t>(TextureFormat::k_16_16_16_16_FLOAT);
  const struct {
    GuestSurface* source;
    TextureSpec destination;
    std::vector<std::uint8_t> left, right;  // texels of the destination's two halves
  } cases[] = {
      {&target, {rgba8, 64, 32, 1, false, 2, 2}, {64, 128, 191, 255}, {255, 0, 0, 255}},
      {&target, {rgba8, 32, 16, 1, false, 1, 2}, {64, 128, 191, 255}, {255, 0, 0, 255}},
      // 0.3 rounds to 0.30078125 (half 0x34D0) in 7e3, 2.0 to itself; alpha 1.0 is 0x3C00.
      {&scene,
       {rgba16f, 64, 32, 1, false, 2, 2},
       {0xD0, 0x34, 0xD0, 0x34, 0xD0, 0x34, 0x00, 0x3C},
       {0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x3C}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.destination.width << "x" << c.destination.height
                                      << " from guest format " << c.source->guest_format);
    const bool is_scene = c.source == &scene;
    CaptureRenderTarget(0, c.source->address);
    OnResolve(
        0x100, 0, 0, 0, 0, 0,
        is_scene ? GuestColour(0.3f, 0.3f, 0.3f, 1.0f) : GuestColour(0.25f, 0.5f, 0.75f, 1.0f),
        1.0f);
    // The right half gets its own colour, so that a result that is shifted, cropped or filled from
    // one texel does not pass.
    const float right[4] = {is_scene ? 2.0f : 1.0f, is_scene ? 2.0f : 0.0f, is_scene ? 2.0f : 0.0f,
                            1.0f};
    const D3D12_RECT right_half = {32, 0, 64, 32};
    // Recorded straight into the frame's command list, with no resolve involved. It relies on the
    // clear through OnResolve above, which comes first so that a frame is being recorded and the
    // surface has its target view.
    context().frame_list->ClearRenderTargetView(context().rtv_heap.CpuHandle(c.source->target_view),
                                                right, 1, &right_half);
    const std::uint32_t object = TextureObject(c.destination);
    OnResolve(0, 0, object, 0, 0, 0, 0, 1.0f);
    CloseFrame();
    const std::vector<std::uint8_t> texels = ReadSubresource(*TextureForObject(object), 0);
    // The expected texel gives the size: 4 bytes for RGBA8, 8 for four half floats. The size check
    // that follows keeps the iterators below within the data.
    const std::size_t texel = c.left.size();
    ASSERT_EQ(texels.size(), std::size_t{c.destination.width} * c.destination.height * texel);
    for (std::uint32_t y = 0; y < c.destination.height; ++y) {
      for (std::uint32_t x = 0; x < c.destination.width; ++x) {
        const auto at = texels.begin() + (y * c.destination.width + x) * texel;
        // Compared exactly, with no tolerance, since the point is the rounding. Half floats lie
        // low byte first, so 0x34D0 reads D0 34. Unrounded, 0.3 would be 0x34CD, so a plain copy
        // of the scene would fail here. In the 32x16 destination the halves meet at x = 16, which
        // shows that the whole target was scaled down into it.
        ASSERT_EQ(std::vector<std::uint8_t>(at, at + texel),
                  x < c.destination.width / 2 ? c.left : c.right)
            << "texel " << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace tw::native
