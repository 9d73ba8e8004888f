// Draws and clears through the renderer's entries on the device: what each kind of draw puts on
// the target, the skip reasons in the order they are tested, entries that record nothing, and
// colour and depth clears of the bound targets.
#include "native_renderer/draw_execution.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device_fault.h"
#include "draw_scene.h"
#include "frame_test_support.h"
#include "guest_memory_fixture.h"
#include "log_capture.h"
#include "native_renderer/clear.h"
#include "native_renderer/draw_constants.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/renderer_counters.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;

class DrawExecutionTest : public testing::TextureDeviceTest {
 protected:
  void SetUp() override {
    TextureDeviceTest::SetUp();
    CloseFrame();
    testing::ClearRegistry();
    CurrentFrameCounters() = {};
    ASSERT_TRUE(memory_.virtual_heap()->Alloc(0x10000, 0x10000, &guest_));
    ASSERT_TRUE(testing::BuildDrawScene(memory_, scene_));
    testing::CaptureDrawScene(scene_);
    LogCapture::Get().Clear();
  }
  void TearDown() override {
    CloseFrame();
    testing::ClearRegistry();
    ReleaseCompleted();
    TextureDeviceTest::TearDown();
  }

  // Submits an open frame, lets the GPU finish it and moves to the next frame number, as a swap
  // does.
  static void CloseFrame() {
    {
      RecordScope scope("OnSwap");
      SubmitFrame();
      ResetBindings();
    }
    testing::WaitIdle(context());
    RendererFrameNumber().fetch_add(1);
  }

  void StoreFloat(std::uint32_t address, float value) {
    testing::StoreGuestWord(memory_, address, std::bit_cast<std::uint32_t>(value));
  }

  // The floats of a 4 x 4 R32_FLOAT or D32_FLOAT surface, once the frame has run.
  std::vector<float> ReadSurface(std::uint32_t address) {
    CloseFrame();
    GuestSurface* surface = FindSurface(address);
    EXPECT_NE(surface, nullptr);
    if (!surface || !surface->resource) return {};
    const std::vector<std::uint8_t> bytes = testing::ReadSubresource(
        context(), surface->resource.Get(), static_cast<D3D12_RESOURCE_STATES>(surface->state));
    if (bytes.size() != 16 * sizeof(float)) return {};
    std::vector<float> texels(16);
    std::memcpy(texels.data(), bytes.data(), bytes.size());
    return texels;
  }

  // Clears the colour target to the value through a colour in guest memory.
  void ClearColor(float value) {
    StoreFloat(guest_, value);
    OnClear(0x1, guest_, 0, 0);
  }

  static std::vector<float> Filled(float value) { return std::vector<float>(16, value); }

  testing::DrawScene scene_;
  std::uint32_t guest_ = 0;  // 64 KiB of guest memory for clear colours, indices and vertices
};

// Each kind of draw covers the 4 x 4 target with the first pixel constant (0.5), plus the 4 that
// a quad-instanced draw finds at byte 0x2C4 of its per-draw block.
TEST_F(DrawExecutionTest, EachKindOfDrawIsRecordedWithItsConstants) {
  // The triangle's three vertices from guest memory (big-endian floats) and 16-bit indices.
  const float triangle[] = {-1, -1, -1, 3, 3, -1};
  const std::uint32_t user_vertices = guest_ + 0x100;
  for (std::uint32_t i = 0; i < 6; ++i) StoreFloat(user_vertices + 4 * i, triangle[i]);
  const std::uint8_t indices[] = {0, 0, 0, 1, 0, 2};
  std::memcpy(memory_.TranslatePhysical(0x00A00000), indices, sizeof(indices));
  const std::uint32_t index_buffer = guest_ + 0x200;
  testing::StoreGuestWord(memory_, index_buffer, 0);
  testing::StoreGuestWord(memory_, index_buffer + 24, 0x00A00000);
  testing::StoreGuestWord(memory_, index_buffer + 28, sizeof(indices));
  RegisterBuffer(index_buffer, kIndexBuffer);

  struct Case {
    const char* name;
    std::function<void()> draw;
    float expected;
  } cases[] = {
      {"triangle list", [] { OnDrawVertices(4, 0, 3); }, 0.5f},
      {"triangle strip from guest memory", [&] { OnDrawVerticesUP(6, 3, user_vertices, 8); }, 0.5f},
      {"triangle fan", [] { OnDrawVertices(5, 0, 3); }, 0.5f},
      {"indexed triangle list",
       [&] {
         CaptureIndices(index_buffer);
         OnDrawIndexedVertices(4, 0, 0, 3);
         CaptureIndices(0);
       },
       0.5f},
      {"a stale stream 1 that nothing reads",
       [] {
         CaptureStreamSource(1, 0xDEAD0000, 0, 16);
         OnDrawVertices(4, 0, 3);
         CaptureStreamSource(1, 0, 0, 0);
       },
       0.5f},
      {"quad-instanced quad list",
       [&] {
         CaptureVertexShader(scene_.quad_vertex_shader);
         OnDrawVertices(13, 4, 8);
         CaptureVertexShader(scene_.vertex_shader);
       },
       4.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearColor(-1);
    c.draw();
    EXPECT_EQ(CurrentFrameCounters().draws, 1u);
    EXPECT_EQ(CurrentFrameCounters().skipped_draws, 0u);
    EXPECT_EQ(CurrentFrameCounters().clears, 1u);
    EXPECT_EQ(ReadSurface(scene_.color_target), Filled(c.expected));
  }
  EXPECT_FALSE(LogCapture::Get().Contains("draw skipped"));
}

// Every reason, made true one after the other in the order ExecuteDraw tests them, with the
// earlier ones mended; the last draw goes through.
TEST_F(DrawExecutionTest, SkipReasonsInTheOrderTheyAreTested) {
  const std::uint32_t bad = 0x0BAD0000;
  std::uint32_t primitive = 4;
  bool indexed = false;
  struct Step {
    const char* reason;
    std::uint32_t a, b;
    std::function<void()> make;
  } steps[] = {
      {"shader missing", scene_.vertex_shader, bad, [&] { CapturePixelShader(bad); }},
      {"vertex declaration missing", bad + 1, 0,
       [&] {
         CapturePixelShader(scene_.pixel_shader);
         CaptureVertexDeclaration(bad + 1);
       }},
      {"no render target", bad + 2, 0,
       [&] {
         CaptureVertexDeclaration(scene_.declaration);
         CaptureRenderTarget(0, bad + 2);
       }},
      {"primitive type unsupported", 7, 0,
       [&] {
         CaptureRenderTarget(0, scene_.color_target);
         primitive = 7;
       }},
      {"no vertex stream", 0, 0,
       [&] {
         primitive = 4;
         CaptureStreamSource(0, 0, 0, 0);
       }},
      {"vertex buffer not registered", bad + 3, 0, [&] { CaptureStreamSource(0, bad + 3, 0, 8); }},
      {"index buffer not registered", bad + 4, 0,
       [&] {
         CaptureStreamSource(0, scene_.vertex_buffer, 0, 8);
         CaptureIndices(bad + 4);
         indexed = true;
       }},
      {"upload ring full (constants)", 0, 0,
       [&] {
         indexed = false;
         CurrentUploadRing(context()).offset = 0x6000000 - 0x100;
       }},
      {"pipeline unavailable", 0, 0,
       [&] {
         // A new frame with room in its ring, and render state no pipeline was made for yet.
         CloseFrame();
         testing::StoreGuestWord(memory_, scene_.device + kBlendControlOffset, 0x00010002);
       }},
  };
  std::uint32_t skipped = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.reason);
    step.make();
    {
      RecordScope scope("test");
      ASSERT_TRUE(BeginFrame());
    }
    const std::uint32_t before = CurrentFrameCounters().skipped_draws;
    LogCapture::Get().Clear();
    {
      testing::DeviceFault fault(context().device.Get(), &ID3D12Device::CreateGraphicsPipelineState,
                                 1);
      if (indexed) {
        OnDrawIndexedVertices(primitive, 0, 0, 3);
      } else {
        OnDrawVertices(primitive, 0, 3);
      }
    }
    EXPECT_EQ(CurrentFrameCounters().skipped_draws, before + 1);
    EXPECT_EQ(CurrentFrameCounters().draws, 0u);
    EXPECT_EQ(LogCapture::Get().Find("draw skipped").size(), 1u);
    EXPECT_TRUE(LogCapture::Get().Contains(fmt::format(
        "Native renderer: draw skipped: {} ({:08X} {:08X})", step.reason, step.a, step.b)));
    ++skipped;
  }
  testing::StoreGuestWord(memory_, scene_.device + kBlendControlOffset, 0x00010001);
  OnDrawVertices(4, 0, 3);
  EXPECT_EQ(CurrentFrameCounters().draws, 1u);
  EXPECT_EQ(skipped, std::size(steps));
}

TEST_F(DrawExecutionTest, UserPointerDrawsWithoutDataRecordNothing) {
  const struct {
    std::uint32_t count, data, stride;
  } cases[] = {{0, guest_, 8}, {3, 0, 8}, {3, guest_, 0}};
  for (const auto& c : cases) {
    OnDrawVerticesUP(4, c.count, c.data, c.stride);
    EXPECT_FALSE(context().frame_open) << "no frame was opened";
  }
  EXPECT_EQ(CurrentFrameCounters().draws, 0u);
  EXPECT_EQ(CurrentFrameCounters().skipped_draws, 0u);
}

// Colour (flags bits 0-3) and depth (0x10) clears of what can be bound; the stencil is never
// cleared.
TEST_F(DrawExecutionTest, ClearsOfTheBoundTargets) {
  CaptureDepthSurface(scene_.depth_target);
  StoreFloat(guest_, 2);
  OnClear(0x11, guest_, 0.75f, 0x55);
  EXPECT_EQ(ReadSurface(scene_.color_target), Filled(2));
  EXPECT_EQ(ReadSurface(scene_.depth_target), Filled(0.75f));

  const struct {
    const char* name;
    std::uint32_t render_target, depth_surface, flags, color_address;
    float z;
    std::uint32_t clears;  // counted by this clear
    float color, depth;    // what the targets hold afterwards
  } cases[] = {
      {"depth and stencil flags: depth only", scene_.color_target, scene_.depth_target, 0x30,
       guest_, 0.25f, 1, 2, 0.25f},
      {"colour from address 0 is zero", scene_.color_target, scene_.depth_target, 0x1, 0, 0.5f, 1,
       0, 0.25f},
      {"colour with only a depth surface bound", 0, scene_.depth_target, 0x1, guest_, 0.5f, 1, 0,
       0.25f},
      {"nothing bindable", 0, 0, 0x11, guest_, 0.5f, 0, 0, 0.25f},
      {"an unregistered target", 0x0BAD0000, 0, 0x11, guest_, 0.5f, 0, 0, 0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFloat(guest_, 9);
    CaptureRenderTarget(0, c.render_target);
    CaptureDepthSurface(c.depth_surface);
    {
      RecordScope scope("test");
      ASSERT_TRUE(BeginFrame());
    }
    OnClear(c.flags, c.color_address, c.z, 0);
    EXPECT_EQ(CurrentFrameCounters().clears, c.clears);
    EXPECT_EQ(ReadSurface(scene_.color_target), Filled(c.color));
    EXPECT_EQ(ReadSurface(scene_.depth_target), Filled(c.depth));
  }
  EXPECT_FALSE(LogCapture::Get().Contains("Native drawline"));
}

// A colour clear overwrites its target, so what another target left in the same EDRAM tiles is
// not copied in first; a depth clear binds the colour target as a draw does, and it is.
TEST_F(DrawExecutionTest, AColourClearTakesNoEdramTransfer) {
  const std::uint32_t sharing = guest_ + 0x300;  // a second surface over the same tiles
  OnCreateSurface(4, 4, 36, 0, 0, sharing);
  CaptureDepthSurface(scene_.depth_target);
  for (const auto& [flags, transfers] : {std::pair{0x1u, 0u}, std::pair{0x10u, 1u}}) {
    SCOPED_TRACE(flags);
    CaptureRenderTarget(0, scene_.color_target);
    ClearColor(3);
    OnDrawVertices(4, 0, 3);
    CaptureRenderTarget(0, sharing);
    const std::uint32_t before = CurrentFrameCounters().edram_transfers;
    OnClear(flags, 0, 1, 0);
    EXPECT_EQ(CurrentFrameCounters().edram_transfers - before, transfers);
    EXPECT_EQ(ReadSurface(sharing), Filled(flags == 0x1 ? 0 : 0.5f));
  }
}

}  // namespace
}  // namespace tw::native
