// A draw's descriptor windows on the device: the draw root signature read at a window's full
// width by a shader the way the renderer's own shaders read it, draws that read more than a
// window holds, slots that name no live descriptor, the reuse of a window, the layouts that
// other limits give, and draws through the whole heaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "context_test_support.h"
#include "full_window_draw.h"
#include "log_capture.h"
#include "native_renderer/draw_windows.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/root_signature.h"
#include "rex/ui/d3d12/d3d_compile.h"

namespace tw::native {
namespace testing {
// HLSL with the entry points VSMain and PSMain. Without extern, a const array at namespace scope
// would have internal linkage and need its initializer here.
extern const char kWholeHeapTestHlsl[];
}  // namespace testing

namespace {

using rex::test::LogCapture;
using testing::ContextTest;

// Gives a test its own render context, a small texture to view and the constants that the last
// Prepare filled in. Tests write descriptors straight to heap indices they choose, mostly without
// allocating them, so numbers such as 100 or 600 just say where a descriptor lies.
class DrawWindowsTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(InitContext(context_));
    texture_ = testing::CreateFloatTexture(context_, 1, 1, {0.125f, 0, 0, 0});
    ASSERT_TRUE(texture_);
    // These counters are reached without the context, so a new context_ does not clear them; tests
    // here compare them with absolute values.
    CurrentFrameCounters() = {};
  }

  // A live 2D view of the 1 x 1 texture at the view-heap index.
  void View(std::uint32_t index) { testing::CreateView(context_, texture_.Get(), index); }
  // Writing the same sampler to the same index again still counts as a change to it, which the
  // reuse test relies on.
  void LinearSampler(std::uint32_t index) {
    WriteSampler(context_.device.Get(), context_.sampler_heap,
                 testing::ClampedSampler(D3D12_FILTER_MIN_MAG_MIP_LINEAR), index);
  }

  // Appends an entry, with count as both the next position and the number of entries. The fetch
  // slot is stored in the entry and need not match its position: a lone binding of slot 7 lies in
  // slots[0]. There is no check for room.
  static void Bind(DrawBindings& bindings, std::uint32_t slot, std::uint32_t view,
                   std::uint32_t sampler, DescriptorKind table = DescriptorKind::kTexture2D) {
    bindings.slots[bindings.count++] = {slot, table, view, sampler};
  }

  // The reset has to come first because constants_ outlives the call: a slot that these bindings
  // leave out, or that names nothing live, must read the defaults and not the position an earlier
  // call gave it.
  DrawWindows Prepare(const DrawBindings& bindings) {
    ResetTextureSlots(context_.windows, constants_);
    return PrepareDrawWindows(context_, bindings, constants_);
  }

  RenderContext context_;
  ComPtr<ID3D12Resource> texture_;
  // Written by Prepare; a test reads from it the window positions of the last call.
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
    // The first three positions hold the null views, so slot 12 lands on 3 + 12 = 15, the last
    // position of the window, and slots 13 and 14 name that same position. Slot 15 is expected to
    // keep the null view. Samplers have one default in front, so slot 14 lands on 1 + 14 = 15.
    const std::uint32_t view = slot < 13 ? kWindowFirstTexture + slot : slot < 15 ? 15 : 0;
    EXPECT_EQ(draw.constants.views_2d[slot], slot < 15 ? view : kWindowNull2D) << slot;
    EXPECT_EQ(draw.constants.views_3d[slot], kWindowNull3D) << slot;
    EXPECT_EQ(draw.constants.views_cube[slot], kWindowNullCube) << slot;
    EXPECT_EQ(draw.constants.samplers[slot], slot < 15 ? 1 + slot : kWindowDefaultSampler) << slot;
  }
  // The counters count the descriptors a window holds, so equality with the table widths shows
  // that both windows are full to their last position.
  EXPECT_EQ(CurrentFrameCounters().window_views, context_.windows.views.width);
  EXPECT_EQ(CurrentFrameCounters().window_samplers, context_.windows.samplers.width);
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
    // All 16 slots are bound, and the minimum limits how many distinct descriptors they name. With
    // 14 views, slots 13 to 15 share view 113; with one sampler, all slots share sampler 100. The
    // second case keeps its views at 13, which fit, so the samplers alone cause the skip.
    for (std::uint32_t slot = 0; slot < 16; ++slot) {
      const std::uint32_t view = 100 + std::min(slot, c.views - 1);
      const std::uint32_t sampler = 100 + std::min(slot, c.samplers - 1);
      // The descriptors are live, so the draw is refused for their number and not for naming
      // something absent.
      View(view);
      LinearSampler(sampler);
      Bind(bindings, slot, view, sampler);
    }
    // A copy of the counters, taken after the first case may have changed them; the limit must be
    // found before either window is copied, even when the other kind would fit.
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
  // A view is written here before the index is freed, so the case fails because of the free and
  // not because the index was never written.
  const std::uint32_t freed = context_.view_heap.Allocate();
  View(freed);
  context_.view_heap.Free(freed);
  const std::uint32_t sampler = 100;
  LinearSampler(sampler);
  // One thing is wrong in a case: where the view is at fault the sampler is live, and the other
  // way round. The cube case names a live view, but of the wrong kind for its table.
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
    // Several cases expect the same text, so a warning left from an earlier one could satisfy the
    // checks below.
    LogCapture::Get().Clear();
    const std::uint32_t missing = WindowCounters().missing_views.load();
    DrawBindings bindings;
    Bind(bindings, 7, c.view, c.sampler, c.table);
    const DrawWindows windows = Prepare(bindings);
    ASSERT_EQ(windows.skip, "");
    // A missing sampler is counted here too, despite the counter's name.
    EXPECT_EQ(WindowCounters().missing_views.load(), missing + 1);
    EXPECT_TRUE(LogCapture::Get().Contains("Native renderer: fetch slot 7 names")) << c.warning;
    EXPECT_TRUE(LogCapture::Get().Contains(c.warning));
    // True for the two sampler cases. Their view still enters the window and the constants, while
    // the sampler falls back to the default. A missing view takes its live sampler down with it:
    // the slot then reads the default sampler as well.
    const bool view_live = c.view == live && c.table == DescriptorKind::kTexture2D;
    EXPECT_EQ(constants_.views_2d[7], view_live ? kWindowFirstTexture : kWindowNull2D);
    EXPECT_EQ(constants_.views_3d[7], kWindowNull3D);
    EXPECT_EQ(constants_.views_cube[7], kWindowNullCube);
    EXPECT_EQ(constants_.samplers[7], kWindowDefaultSampler);
    const WindowCache& views = context_.windows.draw_views;
    const WindowCache& samplers = context_.windows.draw_samplers;
    // Three null views, plus the live view when there is one; the sampler window holds just its
    // default.
    EXPECT_EQ(views.count, view_live ? 4u : 3u);
    EXPECT_EQ(samplers.count, 1u);
    EXPECT_EQ(std::count(views.indices, views.indices + views.count, c.view), view_live ? 1 : 0);
  }
}

// The last window is reused while the same indices hold the same descriptors; a view or sampler
// written again at its index, another view, or a region that started over makes a new one.
TEST_F(DrawWindowsTest, AWindowIsReusedUntilWhatItWasCopiedFromChanges) {
  // Both indices view the same texture, so a new window for 601 shows that reuse goes by the index
  // and not by the resource behind it.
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

  // The steps build on one another, since a window is compared with the one before it. Returning
  // to 600 after 601 copies again although a window for 600 was made earlier: the last window is
  // the one that can be reused. Restarting the region drops both windows even though no descriptor
  // changed.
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
    // A reused window must keep its address. For a new one no address is checked here; the
    // counters below show that it was copied.
    if (!step.new_views) {
      EXPECT_EQ(windows.views.ptr, last.views.ptr);
    }
    if (!step.new_samplers) {
      EXPECT_EQ(windows.samplers.ptr, last.samplers.ptr);
    }
    // A view window is the three null views and one texture, 4 in all; a sampler window is the
    // default and one sampler, 2 in all.
    EXPECT_EQ(CurrentFrameCounters().window_views - before.window_views, step.new_views ? 4u : 0u);
    EXPECT_EQ(CurrentFrameCounters().window_samplers - before.window_samplers,
              step.new_samplers ? 2u : 0u);
    // Positions count from the start of the window, so the constant stays the same wherever the
    // window lies in the heap.
    EXPECT_EQ(constants_.views_2d[0], kWindowFirstTexture);
    last = windows;
  }
  EXPECT_EQ(last.views.ptr, heap.gpu_start.ptr) << "a restarted region is written from its start";
}

// A context given other limits takes the layout that follows from them: its shader-visible
// heaps, the health line that names the layout, and what a draw's window holds; a device that
// cannot hold a draw's window fails the context.
TEST_F(ContextTest, AContextGivenOtherLimitsTakesTheLayoutThatFollows) {
  // A view_descriptors of 0 marks the case in which InitContext must fail. With 3 views a window
  // would hold the null views and no texture. In the whole-heap case the shader-visible heaps are
  // two copies of 16 descriptors, 32 in all.
  const struct {
    const char* what;
    BindingLimits limits;
    std::uint32_t view_heap_size, sampler_heap_size;
    bool whole_heap;
    std::uint32_t view_descriptors, sampler_descriptors;  // of the shader-visible heaps
    const char* logged;
  } cases[] = {
      {"windows of 8 views and 4 samplers",
       {8, 4, "given"},
       kViewHeapSize,
       kSamplerHeapSize,
       false,
       2 * (kViewRegionSize + 8),
       kShaderVisibleSamplers,
       "Native renderer health: draw descriptor tables: windows of 8 views and 4 samplers "
       "(given)"},
      {"the whole heaps",
       {16, 16, "given"},
       16,
       16,
       true,
       2 * 16,
       2 * 16,
       "Native renderer health: draw descriptor tables: the whole heaps (16 views, 16 samplers) "
       "(given)"},
      {"too few to hold a texture",
       {3, 16, "given"},
       kViewHeapSize,
       kSamplerHeapSize,
       false,
       0,
       0,
       "Native renderer: a descriptor range binds 3 views and 16 samplers on this device (given), "
       "fewer than a draw needs (4 and 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture::Get().Clear();
    // The limits and heap sizes are set before InitContext, which derives the layout from them, so
    // a case needs a fresh context.
    RenderContext context;
    context.binding_limits = c.limits;
    context.view_heap_size = c.view_heap_size;
    context.sampler_heap_size = c.sampler_heap_size;
    const bool ready = InitContext(context);
    // Checked before the loop moves on, so that the message of the failing case is tested too.
    EXPECT_TRUE(LogCapture::Get().Contains(c.logged));
    EXPECT_EQ(ready, c.view_descriptors != 0);
    if (!ready) continue;
    EXPECT_EQ(context.windows.layout.whole_heap, c.whole_heap);
    EXPECT_EQ(rex::ui::d3d12::GetHeapDesc(context.windows.views.heap.Get()).NumDescriptors,
              c.view_descriptors);
    EXPECT_EQ(rex::ui::d3d12::GetHeapDesc(context.windows.samplers.heap.Get()).NumDescriptors,
              c.sampler_descriptors);
    EXPECT_TRUE(context.root_signature);
  }

  // Windows of 8 views and 4 samplers hold five textures and three samplers.
  RenderContext context;
  // The defaults take three views and one sampler, which leaves 8 - 3 = 5 textures and 4 - 1 = 3
  // samplers.
  context.binding_limits = BindingLimits{8, 4, "given"};
  ASSERT_TRUE(InitContext(context));
  ComPtr<ID3D12Resource> texture = testing::CreateFloatTexture(context, 1, 1, {1, 0, 0, 0});
  ASSERT_TRUE(texture);
  const struct {
    std::uint32_t textures, samplers;
    const char* skip;
  } draws[] = {
      {5, 3, ""},
      {6, 3, "the shaders read 6 textures, more than a descriptor window holds (5)"},
      {5, 4, "the shaders read 4 samplers, more than a descriptor window holds (3)"},
  };
  for (const auto& draw : draws) {
    DrawBindings bindings;
    for (std::uint32_t slot = 0; slot < draw.textures; ++slot) {
      // With five textures and four samplers, slots 3 and 4 share sampler 103, so the draw names
      // exactly four distinct samplers.
      const std::uint32_t sampler = 100 + std::min(slot, draw.samplers - 1);
      testing::CreateView(context, texture.Get(), 100 + slot);
      WriteSampler(context.device.Get(), context.sampler_heap,
                   testing::ClampedSampler(D3D12_FILTER_MIN_MAG_MIP_LINEAR), sampler);
      bindings.slots[bindings.count++] = {slot, DescriptorKind::kTexture2D, 100 + slot, sampler};
    }
    DrawConstants constants;
    ResetTextureSlots(context.windows, constants);
    EXPECT_EQ(PrepareDrawWindows(context, bindings, constants).skip, draw.skip)
        << draw.textures << " textures, " << draw.samplers << " samplers";
  }
}

// Returns null when compilation fails. The compiler's error text is not requested, so the caller's
// assertion is the sole sign of a failure.
ComPtr<ID3DBlob> CompileWholeHeapShader(const char* entry_point, const char* profile) {
  ComPtr<ID3DBlob> code;
  if (FAILED(D3DCompile(testing::kWholeHeapTestHlsl, std::strlen(testing::kWholeHeapTestHlsl),
                        "whole heap", nullptr, nullptr, entry_point, profile, 0, 0, &code,
                        nullptr))) {
    return nullptr;
  }
  return code;
}

// With the whole heaps the constants name heap indices, read through the slot's mirror of the
// heaps. A view written again at its index while the open list holds a draw that read the old
// one splits the frame: the first draw reads the old view, the second the new one.
TEST_F(ContextTest, WithTheWholeHeapsDrawsReadHeapIndicesAndARewrittenViewSplitsTheFrame) {
  RenderContext context;
  context.binding_limits = BindingLimits{16, 16, "given"};
  // Heaps of 16 fit entirely into a range of 16 descriptors, which gives the whole-heap layout
  // asserted below.
  context.view_heap_size = 16;
  context.sampler_heap_size = 16;
  ASSERT_TRUE(InitContext(context));
  ASSERT_TRUE(context.windows.layout.whole_heap);
  // The first three textures are told apart by their red value. The fourth has two texels, 1 and
  // 0, so a filter that blends them would give less than the 1.0 expected in the last channel;
  // that is why slot 3 gets the point sampler at index 5.
  ComPtr<ID3D12Resource> textures[] = {
      testing::CreateFloatTexture(context, 1, 1, {0.25f, 0, 0, 0}),
      testing::CreateFloatTexture(context, 1, 1, {0.5f, 0, 0, 0}),
      testing::CreateFloatTexture(context, 1, 1, {0.75f, 0, 0, 0}),
      testing::CreateFloatTexture(context, 2, 1, {1, 0, 0, 0, 0, 0, 0, 0}),
  };
  ComPtr<ID3D12Resource> rewritten = testing::CreateFloatTexture(context, 1, 1, {0.125f, 0, 0, 0});
  ASSERT_TRUE(rewritten);
  DrawBindings bindings;
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    ASSERT_TRUE(textures[slot]);
    const std::uint32_t view = context.view_heap.Allocate();
    ASSERT_EQ(view, 4 + slot) << "the views after the default ones";
    testing::CreateView(context, textures[slot].Get(), view);
    bindings.slots[bindings.count++] = {slot, DescriptorKind::kTexture2D, view,
                                        slot == 3 ? 5u : context.default_sampler};
  }
  WriteSampler(context.device.Get(), context.sampler_heap,
               testing::ClampedSampler(D3D12_FILTER_MIN_MAG_MIP_POINT), 5);
  ComPtr<ID3DBlob> vertex_shader = CompileWholeHeapShader("VSMain", "vs_5_0");
  ComPtr<ID3DBlob> pixel_shader = CompileWholeHeapShader("PSMain", "ps_5_0");
  ASSERT_TRUE(vertex_shader && pixel_shader);
  ComPtr<ID3D12PipelineState> pipeline = testing::CreateFullTargetPipeline(
      context, context.root_signature.Get(), vertex_shader.Get(), pixel_shader.Get());
  ASSERT_TRUE(pipeline);
  // One target per draw, so that the first result can still be read after the second draw.
  testing::FloatTarget targets[] = {testing::CreateFloatTarget(context, 1, 1),
                                    testing::CreateFloatTarget(context, 1, 1)};
  DrawConstants constants[2];
  DrawWindows windows[2];
  const std::uint32_t splits = WindowCounters().frame_splits.load();
  testing::RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    // The frame is marked open by hand, since the list comes from RunOnGpu and not from
    // BeginFrame; the flag is cleared again before the lambda ends.
    context.frame_open = true;
    RestartWindowRegions(context, context.current_slot);
    // Direct3D 12 needs the shader-visible heaps set on the list before a root descriptor table
    // can point into them.
    SetWindowHeaps(context);
    for (int i = 0; i < 2; ++i) {
      // Replaces the view that slot 0 reads, after the first draw was recorded but before the
      // second is prepared. The bindings stay the same, so the rewrite alone must be noticed.
      if (i == 1) testing::CreateView(context, rewritten.Get(), 4);
      ResetTextureSlots(context.windows, constants[i]);
      windows[i] = PrepareDrawWindows(context, bindings, constants[i]);
      ASSERT_EQ(windows[i].skip, "");
      // Looked up after PrepareDrawWindows, which may split the frame, so that the constants go
      // into the ring of the slot that is current for this draw.
      UploadRing& ring = context.slots[context.current_slot].upload_ring;
      // Root constant buffer views must start at a multiple of 256 bytes.
      const auto offset = ring.Allocate(sizeof(DrawConstants), 256);
      ASSERT_TRUE(offset);
      std::memcpy(ring.mapped + *offset, &constants[i], sizeof(DrawConstants));
      const D3D12_GPU_VIRTUAL_ADDRESS address = ring.resource->GetGPUVirtualAddress() + *offset;
      // The root signature, pipeline and target are set for both draws, because a command list
      // that starts over after a split keeps none of them.
      list->SetGraphicsRootSignature(context.root_signature.Get());
      // The three constant buffers and their mirrors all point at the same block. Adding p works
      // as long as the parameters of a group are numbered in a row.
      for (unsigned p = 0; p < 3; ++p) {
        list->SetGraphicsRootConstantBufferView(kVertexConstantsParameter + p, address);
        list->SetGraphicsRootConstantBufferView(kVertexConstantsMirrorParameter + p, address);
      }
      list->SetGraphicsRootDescriptorTable(kViewTableParameter, windows[i].views);
      list->SetGraphicsRootDescriptorTable(kSamplerTableParameter, windows[i].samplers);
      list->SetPipelineState(pipeline.Get());
      testing::BindTarget(list, targets[i]);
      list->DrawInstanced(3, 1, 0, 0);
    }
    context.frame_open = false;
  });
  EXPECT_FALSE(windows[0].split);
  EXPECT_TRUE(windows[1].split) << "the mirror held the old view where the first draw read it";
  EXPECT_EQ(WindowCounters().frame_splits.load() - splits, 1u);
  // The constants hold heap indices here and not window positions: slots 0 to 3 name views 4 to 7.
  // Slot 3 names sampler 5, and the others name the default sampler at index 0.
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(constants[0].views_2d[slot], 4 + slot);
    EXPECT_EQ(constants[0].samplers[slot], slot == 3 ? 5u : 0u);
  }
  EXPECT_EQ(constants[0].views_2d[4], context.null_2d_view) << "an unbound slot";
  EXPECT_EQ(constants[0].views_3d[0], context.null_3d_view);
  EXPECT_EQ(constants[0].views_cube[0], context.null_cube_view);
  // A channel shows the texture of one slot. The 0.25 proves that the first draw ran with the old
  // view although index 4 was rewritten while its list was still being recorded; in the second
  // target just that channel changes, to 0.125.
  EXPECT_EQ(testing::ReadFloatTarget(context, targets[0]),
            (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(testing::ReadFloatTarget(context, targets[1]),
            (std::vector<float>{0.125f, 0.5f, 0.75f, 1.0f}));
}

}  // namespace
}  // namespace tw::native
