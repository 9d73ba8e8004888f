// A draw's descriptor windows on the device: the draw root signature read at a window's full
// width by a shader the way the renderer's own shaders read it, draws that read more than a
// window holds, slots that name no live descriptor, and the reuse of a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "context_test_support.h"
#include "full_window_draw.h"
#include "log_capture.h"
#include "native_renderer/draw_windows.h"
#include "native_renderer/renderer_counters.h"

namespace tw::native {

namespace {

using rex::test::LogCapture;
using testing::ContextTest;

class DrawWindowsTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(InitContext(context_));
    texture_ = testing::CreateFloatTexture(context_, 1, 1, {0.125f, 0, 0, 0});
    ASSERT_TRUE(texture_);
    CurrentFrameCounters() = {};
  }

  // A live 2D view of the 1 x 1 texture at the view-heap index.
  void View(std::uint32_t index) { testing::CreateView(context_, texture_.Get(), index); }
  void LinearSampler(std::uint32_t index) {
    WriteSampler(context_.device.Get(), context_.sampler_heap,
                 testing::ClampedSampler(D3D12_FILTER_MIN_MAG_MIP_LINEAR), index);
  }

  static void Bind(DrawBindings& bindings, std::uint32_t slot, std::uint32_t view,
                   std::uint32_t sampler, DescriptorKind table = DescriptorKind::kTexture2D) {
    bindings.slots[bindings.count++] = {slot, table, view, sampler};
  }

  DrawWindows Prepare(const DrawBindings& bindings) {
    ResetTextureSlots(constants_);
    return PrepareDrawWindows(context_, bindings, constants_);
  }

  RenderContext context_;
  ComPtr<ID3D12Resource> texture_;
  DrawConstants constants_;
};

// A full window read on the device by a shader the way the renderer's own shaders read it: the
// first texture, the last view and the last sampler, from indices up to the heaps' last; the
// constants name every slot's positions, and two slots with one view share its position.
TEST_F(DrawWindowsTest, AFullWindowReadsItsLastViewAndSamplerFromAnywhereInTheHeaps) {
  const testing::FullWindowDraw draw =
      testing::DrawFullWindow(context_, context_.root_signature.Get());
  ASSERT_EQ(draw.windows.skip, "");
  EXPECT_FALSE(draw.windows.split);
  for (std::uint32_t slot = 0; slot < kFetchSlots; ++slot) {
    const std::uint32_t view = slot < 13 ? kWindowFirstTexture + slot : slot < 15 ? 15 : 0;
    EXPECT_EQ(draw.constants.views_2d[slot], slot < 15 ? view : kWindowNull2D) << slot;
    EXPECT_EQ(draw.constants.views_3d[slot], kWindowNull3D) << slot;
    EXPECT_EQ(draw.constants.views_cube[slot], kWindowNullCube) << slot;
    EXPECT_EQ(draw.constants.samplers[slot], slot < 15 ? 1 + slot : kWindowDefaultSampler) << slot;
  }
  EXPECT_EQ(CurrentFrameCounters().window_views, kWindowViews);
  EXPECT_EQ(CurrentFrameCounters().window_samplers, kWindowSamplers);
  EXPECT_EQ(draw.texel, testing::kFullWindowTexel);
}

TEST_F(DrawWindowsTest, ADrawThatReadsMoreThanAWindowHoldsIsNotBound) {
  const struct {
    const char* name;
    std::uint32_t views, samplers;  // distinct ones the draw binds
    const char* skip;
  } cases[] = {
      {"fourteen textures", 14, 1,
       "the shaders read 14 textures, more than a descriptor window holds (13)"},
      {"sixteen samplers", 13, 16,
       "the shaders read 16 samplers, more than a descriptor window holds (15)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawBindings bindings;
    for (std::uint32_t slot = 0; slot < 16; ++slot) {
      const std::uint32_t view = 100 + std::min(slot, c.views - 1);
      const std::uint32_t sampler = 100 + std::min(slot, c.samplers - 1);
      View(view);
      LinearSampler(sampler);
      Bind(bindings, slot, view, sampler);
    }
    const FrameCounters before = CurrentFrameCounters();
    const DrawWindows windows = Prepare(bindings);
    EXPECT_EQ(windows.skip, c.skip);
    EXPECT_EQ(CurrentFrameCounters().window_views, before.window_views) << "nothing copied";
    EXPECT_EQ(CurrentFrameCounters().window_samplers, before.window_samplers);
  }
}

// A slot whose view or sampler index holds no live descriptor of the kind its table reads keeps
// the defaults and is counted and warned about; the window never holds what it named.
TEST_F(DrawWindowsTest, ASlotThatNamesNoLiveDescriptorReadsTheDefaults) {
  const std::uint32_t live = 500;
  View(live);
  const std::uint32_t freed = context_.view_heap.Allocate();
  View(freed);
  context_.view_heap.Free(freed);
  const std::uint32_t sampler = 100;
  LinearSampler(sampler);
  const struct {
    const char* name;
    std::uint32_t view;
    DescriptorKind table;
    std::uint32_t sampler;
    const char* warning;
  } cases[] = {
      {"no view", kNoDescriptor, DescriptorKind::kTexture2D, sampler, "no live 2D view"},
      {"a view past the heap", kViewHeapSize + 7, DescriptorKind::kTexture2D, sampler,
       "no live 2D view"},
      {"a view never written", 20000, DescriptorKind::kTexture3D, sampler, "no live 3D view"},
      {"a freed view", freed, DescriptorKind::kTexture2D, sampler, "no live 2D view"},
      {"a 2D view read as a cube", live, DescriptorKind::kTextureCube, sampler,
       "no live cube view"},
      {"a sampler never written", live, DescriptorKind::kTexture2D, 200, "no live sampler"},
      {"a sampler past the heap", live, DescriptorKind::kTexture2D, kSamplerHeapSize,
       "no live sampler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture::Get().Clear();
    const std::uint32_t missing = WindowCounters().missing_views.load();
    DrawBindings bindings;
    Bind(bindings, 7, c.view, c.sampler, c.table);
    const DrawWindows windows = Prepare(bindings);
    ASSERT_EQ(windows.skip, "");
    EXPECT_EQ(WindowCounters().missing_views.load(), missing + 1);
    EXPECT_TRUE(LogCapture::Get().Contains("Native renderer: fetch slot 7 names")) << c.warning;
    EXPECT_TRUE(LogCapture::Get().Contains(c.warning));
    const bool view_live = c.view == live && c.table == DescriptorKind::kTexture2D;
    EXPECT_EQ(constants_.views_2d[7], view_live ? kWindowFirstTexture : kWindowNull2D);
    EXPECT_EQ(constants_.views_3d[7], kWindowNull3D);
    EXPECT_EQ(constants_.views_cube[7], kWindowNullCube);
    EXPECT_EQ(constants_.samplers[7], kWindowDefaultSampler);
    const WindowCache& views = context_.windows.draw_views;
    const WindowCache& samplers = context_.windows.draw_samplers;
    EXPECT_EQ(views.count, view_live ? 4u : 3u);
    EXPECT_EQ(samplers.count, 1u);
    EXPECT_EQ(std::count(views.indices, views.indices + views.count, c.view), view_live ? 1 : 0);
  }
}

// The last window is reused while the same indices hold the same descriptors; a view or sampler
// written again at its index, another view, or a region that started over makes a new one.
TEST_F(DrawWindowsTest, AWindowIsReusedUntilWhatItWasCopiedFromChanges) {
  for (const std::uint32_t view : {600u, 601u}) View(view);
  LinearSampler(100);
  const auto with_view = [](std::uint32_t view) {
    DrawBindings bindings;
    Bind(bindings, 0, view, 100);
    return bindings;
  };
  const DrawWindows first = Prepare(with_view(600));
  ASSERT_EQ(first.skip, "");
  const WindowHeap& heap = context_.windows.views;
  EXPECT_EQ(first.views.ptr, heap.gpu_start.ptr) << "slot 0's region starts the heap";

  const struct {
    const char* name;
    std::function<void()> change;
    std::uint32_t view;
    bool new_views, new_samplers;
  } steps[] = {
      {"the same bindings", [] {}, 600, false, false},
      {"the view written again", [&] { View(600); }, 600, true, false},
      {"the sampler written again", [&] { LinearSampler(100); }, 600, false, true},
      {"another view", [] {}, 601, true, false},
      {"the first view again", [] {}, 600, true, false},
      {"the region started over", [&] { RestartWindowRegions(context_, 0); }, 600, true, true},
  };
  DrawWindows last = first;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const FrameCounters before = CurrentFrameCounters();
    const DrawWindows windows = Prepare(with_view(step.view));
    ASSERT_EQ(windows.skip, "");
    if (!step.new_views) {
      EXPECT_EQ(windows.views.ptr, last.views.ptr);
    }
    if (!step.new_samplers) {
      EXPECT_EQ(windows.samplers.ptr, last.samplers.ptr);
    }
    EXPECT_EQ(CurrentFrameCounters().window_views - before.window_views, step.new_views ? 4u : 0u);
    EXPECT_EQ(CurrentFrameCounters().window_samplers - before.window_samplers,
              step.new_samplers ? 2u : 0u);
    EXPECT_EQ(constants_.views_2d[0], kWindowFirstTexture);
    last = windows;
  }
  EXPECT_EQ(last.views.ptr, heap.gpu_start.ptr) << "a restarted region is written from its start";
}

}  // namespace
}  // namespace tw::native
