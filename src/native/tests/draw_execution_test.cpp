// Draws and clears through the renderer's entries on the device: what each kind of draw puts on
// the target, the skip reasons in the order they are tested, entries that record nothing,
// colour and depth clears of the bound targets, and draws that each sample a texture of their
// own through their descriptor windows, with a region that fills up mid-frame.
#include "native_renderer/draw_execution.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "native_renderer/host_texture.h"
#include "native_renderer/registry.h"
#include "native_renderer/render_capture.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_settings.h"
#include "native_renderer/texture_objects.h"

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
    context().windows.views.region_size = kViewRegionSize;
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
  std::vector<float> ReadSurface(std::uint32_t address, std::uint32_t texels = 16) {
    CloseFrame();
    GuestSurface* surface = FindSurface(address);
    EXPECT_NE(surface, nullptr);
    if (!surface || !surface->resource) return {};
    const std::vector<std::uint8_t> bytes = testing::ReadSubresource(
        context(), surface->resource.Get(), static_cast<D3D12_RESOURCE_STATES>(surface->state));
    if (bytes.size() != texels * sizeof(float)) return {};
    std::vector<float> values(texels);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }

  // Draws go to a grid of kGridWidth x kGridHeight one-pixel cells of an R32_FLOAT target with the
  // texture pixel shader.
  void UseGrid() {
    OnCreateSurface(kGridWidth, kGridHeight, 36, 0, 0, kGrid);
    CaptureRenderTarget(0, kGrid);
    CapturePixelShader(scene_.texture_pixel_shader);
  }
  // A quad list over one cell of the grid (vertices from guest memory) that samples the texture.
  void DrawCell(std::uint32_t cell, const std::array<std::uint32_t, 6>& fetch) {
    const float left = -1.0f + 2.0f * static_cast<float>(cell % kGridWidth) / kGridWidth;
    const float top = 1.0f - 2.0f * static_cast<float>(cell / kGridWidth) / kGridHeight;
    const float right = left + 2.0f / kGridWidth;
    const float bottom = top - 2.0f / kGridHeight;
    const float corners[] = {left, top, right, top, right, bottom, left, bottom};
    const std::uint32_t vertices = guest_ + 0x1000 + 32 * cell;
    for (std::uint32_t i = 0; i < 8; ++i) StoreFloat(vertices + 4 * i, corners[i]);
    testing::FetchColourTexture(memory_, scene_, fetch);
    OnDrawVerticesUP(13, 4, vertices, 8);
  }

  static constexpr std::uint32_t kGridWidth = 20;
  static constexpr std::uint32_t kGridHeight = 15;
  static constexpr std::uint32_t kGrid = 0x40009000;  // the grid target's surface object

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

// Every draw of the frame samples its own texture, so each copies a window of its own: every
// cell shows its texture.
TEST_F(DrawExecutionTest, ThreeHundredQuadsInOneFrameEachShowTheirOwnTexture) {
  constexpr std::uint32_t kCells = kGridWidth * kGridHeight;
  const auto fetches = testing::BuildColourTextures(memory_, kCells);
  UseGrid();
  for (std::uint32_t cell = 0; cell < kCells; ++cell) DrawCell(cell, fetches[cell]);
  EXPECT_EQ(CurrentFrameCounters().draws, kCells);
  EXPECT_EQ(CurrentFrameCounters().skipped_draws, 0u);
  EXPECT_EQ(CurrentFrameCounters().window_views, kCells * (kWindowFirstTexture + 1));
  EXPECT_EQ(CurrentFrameCounters().window_samplers, 2u) << "one sampler window for every draw";
  EXPECT_GE(context().view_heap.InUse(), kCells) << "a view of every texture is alive";
  const std::vector<float> cells = ReadSurface(kGrid, kCells);
  ASSERT_EQ(cells.size(), kCells);
  for (std::uint32_t cell = 0; cell < kCells; ++cell) {
    EXPECT_EQ(cells[cell], static_cast<float>(cell)) << "cell " << cell;
  }
  EXPECT_EQ(WindowCounters().window_views_last.load(), kCells * (kWindowFirstTexture + 1));
  EXPECT_GE(WindowCounters().window_views_high.load(), kCells * (kWindowFirstTexture + 1));
}

// The renderer's own eviction drops the host copies of a frame's textures; a later frame on the
// same slot draws new textures, which take the freed view indices, while the slot's region
// still holds copies of the old views past each new window. Every cell shows its new texture.
TEST_F(DrawExecutionTest, NewTexturesOnTheViewIndicesOfEvictedOnesAreDrawnRight) {
  constexpr std::uint32_t kCells = 60;
  const auto fetches = testing::BuildColourTextures(memory_, 2 * kCells);
  const std::int32_t idle_seconds = TextureIdleSecondsSetting().load();
  TextureIdleSecondsSetting().store(1);  // 60 frames
  RendererFrameNumber().store(1);
  UseGrid();
  for (std::uint32_t cell = 0; cell < kCells; ++cell) DrawCell(cell, fetches[cell]);
  const std::uint32_t slot = context().current_slot;
  CloseFrame();
  // Idle for long enough on a frame that runs the eviction pass, on the other slot.
  RendererFrameNumber().store(120);
  const std::uint32_t evicted = WindowCounters().textures_evicted.load();
  {
    RecordScope scope("ExecuteDraw");
    ASSERT_TRUE(BeginFrame());
  }
  EXPECT_EQ(WindowCounters().textures_evicted.load() - evicted, kCells);
  CloseFrame();
  ASSERT_EQ(context().current_slot, slot);
  for (std::uint32_t cell = 0; cell < kCells; ++cell) DrawCell(cell, fetches[kCells + cell]);
  EXPECT_EQ(CurrentFrameCounters().skipped_draws, 0u);
  const std::vector<float> cells = ReadSurface(kGrid, kGridWidth * kGridHeight);
  TextureIdleSecondsSetting().store(idle_seconds);
  RendererFrameNumber().store(0);
  ASSERT_EQ(cells.size(), kGridWidth * kGridHeight);
  for (std::uint32_t cell = 0; cell < kCells; ++cell) {
    EXPECT_EQ(cells[cell], static_cast<float>(kCells + cell)) << "cell " << cell;
  }
}

// Frames on both slots, none waiting for the one before, draw the grid's cells in pairs of draws
// with identical bindings; between the draws of a pair the texture's host copy is dropped or the
// guest rewrites the texture (which the page watch sees), and the view region is small enough to
// split every frame. Each cell shows what its texture held when the cell was drawn.
TEST_F(DrawExecutionTest, FramesOnBothSlotsShowEveryTextureAsItWasWhenDrawn) {
  constexpr std::uint32_t kFrames = 4;
  constexpr std::uint32_t kDrawsPerFrame = 60;
  constexpr std::uint32_t kTextures = 24;
  const auto fetches = testing::BuildColourTextures(memory_, kTextures);
  std::vector<std::uint32_t> content(kTextures);
  for (std::uint32_t t = 0; t < kTextures; ++t) content[t] = t;
  std::uint32_t next_content = 1000;
  UseGrid();
  context().windows.views.region_size = 7 * (kWindowFirstTexture + 1);
  const std::uint32_t splits = WindowCounters().frame_splits.load();
  std::vector<float> expected(kFrames * kDrawsPerFrame);
  for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
    for (std::uint32_t k = 0; k < kDrawsPerFrame; ++k) {
      const std::uint32_t texture = (k / 2 + 5 * frame) % kTextures;
      if (k % 6 == 1) {
        RecordScope scope("ExecuteDraw");
        GuestTexture* record = InitTextureFromFetch(fetches[texture], 0);
        ASSERT_NE(record, nullptr);
        ReleaseTextureHost(*record, true);
        record->dirty = true;
      } else if (k % 6 == 3) {
        content[texture] = next_content++;
        testing::WriteColourTexture(memory_, texture, content[texture]);
      }
      const std::uint32_t cell = frame * kDrawsPerFrame + k;
      DrawCell(cell, fetches[texture]);
      expected[cell] = static_cast<float>(content[texture]);
    }
    RecordScope scope("OnSwap");
    SubmitFrame();
    ResetBindings();
    RendererFrameNumber().fetch_add(1);
  }
  EXPECT_GE(WindowCounters().frame_splits.load() - splits, kFrames * 4);
  const std::vector<float> cells = ReadSurface(kGrid, kGridWidth * kGridHeight);
  ASSERT_EQ(cells.size(), kGridWidth * kGridHeight);
  for (std::uint32_t cell = 0; cell < expected.size(); ++cell) {
    EXPECT_EQ(cells[cell], expected[cell]) << "cell " << cell;
  }
}

// A volume texture of one slice is read through the 2D table, as every texture of depth 1 is:
// its host copy is a 2D texture with a 2D view.
TEST_F(DrawExecutionTest, AVolumeTextureOfOneSliceIsReadThroughThe2DTable) {
  const testing::TextureSpec spec = {
      static_cast<std::uint32_t>(rex::graphics::xenos::TextureFormat::k_8_8_8_8),
      4,
      4,
      1,
      false,
      1,
      0,
      testing::k3D};
  TextureFetch fetch = testing::FetchOf(spec);
  fetch[3] = (0 | 1 << 3 | 2 << 6 | 3 << 9) << 1;  // each component read from itself
  const std::uint8_t texel[4] = {42, 1, 0, 0xFF};  // the number 298
  for (std::uint32_t t = 0; t < 32 * 32; ++t) {
    std::memcpy(Physical(testing::kTextureBase + 4 * t), texel, 4);
  }
  UseGrid();
  const std::uint32_t missing = WindowCounters().missing_views.load();
  DrawCell(0, fetch);
  const std::vector<float> cells = ReadSurface(kGrid, kGridWidth * kGridHeight);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells[0], 298.0f);
  EXPECT_EQ(WindowCounters().missing_views.load(), missing);
  const GuestTexture* texture = InitTextureFromFetch(fetch, 0);
  ASSERT_TRUE(texture && texture->resource);
  EXPECT_EQ(rex::ui::d3d12::GetResourceDesc(texture->resource.Get()).Dimension,
            D3D12_RESOURCE_DIMENSION_TEXTURE2D);
}

// The device block keeps the fetch constants of earlier draws: a draw binds only the slots its
// shaders read. With the scene's pixel shader reading slot 0 and twenty stale typed slots after
// it, the draw is drawn, and the stale textures are neither uploaded nor marked as used; were
// the shaders to read every slot, the draw would be skipped, the counts named.
TEST_F(DrawExecutionTest, ADrawBindsOnlyTheFetchSlotsItsShadersRead) {
  constexpr std::uint32_t kStale = 20;
  const auto fetches = testing::BuildColourTextures(memory_, kStale + 2);
  RendererFrameNumber().store(5);
  UseGrid();
  for (std::uint32_t slot = 1; slot <= kStale; ++slot) {
    testing::FetchColourTexture(memory_, scene_, fetches[slot], slot);
  }
  const struct {
    const char* name;
    std::uint32_t pixel_slots;
    bool drawn;
  } cases[] = {
      {"the pixel shader reads slot 0", 1u << 0, true},
      {"the pixel shader reads every slot", kEveryFetchSlot, false},
  };
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    FindShader(scene_.vertex_shader)->texture_slots = 0;
    FindShader(scene_.texture_pixel_shader)->texture_slots = cases[i].pixel_slots;
    LogCapture::Get().Clear();
    const FrameCounters before = CurrentFrameCounters();
    DrawCell(i, fetches[kStale + 1]);
    EXPECT_EQ(CurrentFrameCounters().draws - before.draws, cases[i].drawn ? 1u : 0u);
    EXPECT_EQ(CurrentFrameCounters().skipped_draws - before.skipped_draws,
              cases[i].drawn ? 0u : 1u);
    if (cases[i].drawn) {
      EXPECT_EQ(CurrentFrameCounters().window_views - before.window_views, kWindowFirstTexture + 1);
      for (std::uint32_t slot = 1; slot <= kStale; ++slot) {
        const GuestTexture* stale = InitTextureFromFetch(fetches[slot], 0);
        ASSERT_NE(stale, nullptr);
        EXPECT_FALSE(stale->resource) << "slot " << slot << " was uploaded";
        EXPECT_EQ(stale->last_used_frame, 0u) << "slot " << slot;
      }
    } else {
      EXPECT_TRUE(LogCapture::Get().Contains(
          "draw skipped: the shaders read 21 textures, more than a descriptor window holds (13)"));
    }
  }
  const std::vector<float> cells = ReadSurface(kGrid, kGridWidth * kGridHeight);
  RendererFrameNumber().store(0);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells[0], static_cast<float>(kStale + 1));
}

// Draws whose bindings did not change share the last window; another texture takes a new one.
TEST_F(DrawExecutionTest, DrawsWithUnchangedBindingsReuseTheirWindow) {
  const auto fetches = testing::BuildColourTextures(memory_, 2);
  UseGrid();
  const struct {
    std::uint32_t texture;
    std::uint32_t copied;  // view descriptors this draw copies
  } draws[] = {{0, 4}, {0, 0}, {0, 0}, {1, 4}, {1, 0}, {0, 4}};
  for (std::uint32_t i = 0; i < std::size(draws); ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t before = CurrentFrameCounters().window_views;
    DrawCell(i, fetches[draws[i].texture]);
    EXPECT_EQ(CurrentFrameCounters().window_views - before, draws[i].copied);
  }
  const std::vector<float> cells = ReadSurface(kGrid, kGridWidth * kGridHeight);
  ASSERT_EQ(cells.size(), kGridWidth * kGridHeight);
  for (std::uint32_t i = 0; i < std::size(draws); ++i) {
    EXPECT_EQ(cells[i], static_cast<float>(draws[i].texture)) << "cell " << i;
  }
}

// Calls a function before every CopyDescriptorsSimple of the device while it lives, with the
// destination, the source and the count: the device's vtable pointer is pointed at a copy whose
// slot goes through the watch.
class CopyWatch {
 public:
  using Watcher =
      std::function<void(D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE, UINT)>;
  CopyWatch(ID3D12Device* device, Watcher watcher) : device_(device) {
    using rex::ui::d3d12::detail::VirtualSlot;
    const std::size_t slots = VirtualSlot(&ID3D12Device::GetAdapterLuid) + 1;
    original_ = *reinterpret_cast<void***>(device);
    vtable_.assign(original_, original_ + slots);
    const std::size_t slot = VirtualSlot(&ID3D12Device::CopyDescriptorsSimple);
    State() = {vtable_[slot], std::move(watcher)};
    vtable_[slot] = reinterpret_cast<void*>(&Call);
    *reinterpret_cast<void***>(device) = vtable_.data();
  }
  ~CopyWatch() {
    *reinterpret_cast<void***>(device_) = original_;
    State() = {};
  }
  CopyWatch(const CopyWatch&) = delete;
  CopyWatch& operator=(const CopyWatch&) = delete;

 private:
  using Function = void(STDMETHODCALLTYPE*)(ID3D12Device*, UINT, D3D12_CPU_DESCRIPTOR_HANDLE,
                                            D3D12_CPU_DESCRIPTOR_HANDLE,
                                            D3D12_DESCRIPTOR_HEAP_TYPE);
  struct WatchState {
    void* original = nullptr;
    Watcher watcher;
  };
  static WatchState& State() {
    static WatchState state;
    return state;
  }
  static void STDMETHODCALLTYPE Call(ID3D12Device* self, UINT count,
                                     D3D12_CPU_DESCRIPTOR_HANDLE destination,
                                     D3D12_CPU_DESCRIPTOR_HANDLE source,
                                     D3D12_DESCRIPTOR_HEAP_TYPE type) {
    State().watcher(destination, source, count);
    reinterpret_cast<Function>(State().original)(self, count, destination, source, type);
  }

  ID3D12Device* device_;
  void** original_ = nullptr;
  std::vector<void*> vtable_;
};

// With a region of three windows, ten draws of their own textures split the frame three times;
// the frame goes on, every cell shows its texture, and no position of the region is written
// again before the GPU has finished everything submitted before.
TEST_F(DrawExecutionTest, ARegionThatFillsUpMidFrameSplitsTheFrame) {
  constexpr std::uint32_t kCells = 10;
  constexpr std::uint32_t kWindow = kWindowFirstTexture + 1;
  const auto fetches = testing::BuildColourTextures(memory_, kCells);
  UseGrid();
  for (std::uint32_t cell = 0; cell < kCells; ++cell) DrawCell(cell, fetches[cell]);
  CloseFrame();
  WindowHeap& heap = context().windows.views;
  heap.region_size = 3 * kWindow;
  const std::uint32_t splits = WindowCounters().frame_splits.load();
  const std::uint64_t signalled = context().next_fence_value.load();

  // The view windows' positions given a window's own descriptors since the GPU last finished
  // everything submitted before (the list being recorded may read them, or work that was
  // submitted and has not finished). The filler that a table's free positions hold may be
  // written over: the context keeps it alive.
  std::vector<std::uint64_t> written;
  std::uint64_t idle_at = 0;
  std::uint32_t rewritten_while_busy = 0;
  const std::uint64_t heap_end =
      heap.cpu_start.ptr +
      std::uint64_t{rex::ui::d3d12::GetHeapDesc(heap.heap.Get()).NumDescriptors} * heap.increment;
  {
    CopyWatch watch(context().device.Get(), [&](D3D12_CPU_DESCRIPTOR_HANDLE destination,
                                                D3D12_CPU_DESCRIPTOR_HANDLE source, UINT count) {
      if (destination.ptr < heap.cpu_start.ptr || destination.ptr >= heap_end) return;
      const std::uint64_t done = context().fence->GetCompletedValue();
      if (done + 1 == context().next_fence_value.load() && done != idle_at) {
        idle_at = done;
        written.clear();
      }
      for (UINT i = 0; i < count; ++i) {
        const std::uint64_t position = (destination.ptr - heap.cpu_start.ptr) / heap.increment + i;
        if (std::find(written.begin(), written.end(), position) != written.end()) {
          ++rewritten_while_busy;
        }
        if (source.ptr != heap.filler_start.ptr) written.push_back(position);
      }
    });
    for (std::uint32_t cell = 0; cell < kCells; ++cell) DrawCell(cell, fetches[kCells - 1 - cell]);
  }
  EXPECT_EQ(rewritten_while_busy, 0u);
  EXPECT_EQ(WindowCounters().frame_splits.load() - splits, 3u);
  EXPECT_EQ(context().next_fence_value.load() - signalled, 3u) << "one submission per split";
  EXPECT_TRUE(context().frame_open) << "the frame goes on";
  EXPECT_EQ(CurrentFrameCounters().draws, kCells);
  EXPECT_EQ(CurrentFrameCounters().skipped_draws, 0u);
  const std::vector<float> cells = ReadSurface(kGrid, kGridWidth * kGridHeight);
  heap.region_size = kViewRegionSize;
  ASSERT_EQ(cells.size(), kGridWidth * kGridHeight);
  for (std::uint32_t cell = 0; cell < kCells; ++cell) {
    EXPECT_EQ(cells[cell], static_cast<float>(kCells - 1 - cell)) << "cell " << cell;
  }
}

}  // namespace
}  // namespace tw::native
