#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>

#include "fence_signal_probe.h"
#include "frame_test_support.h"
#include "log_capture.h"
#include "native_renderer.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/host_texture.h"
#include "native_renderer/pipeline_cache.h"
#include "native_renderer/registry_state.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_state.h"
#include "native_renderer/texture_copy.h"
#include "native_renderer/texture_objects.h"
#include "rex/ppc/memory.h"

namespace tw::native {
namespace {

using rex::graphics::xenos::TextureFormat;
using rex::test::LogCapture;
using testing::CreateBuffer;
using testing::FrameTest;
using testing::TextureSpec;
using testing::WaitIdle;

TEST(FrameEndWithoutContextTest, ASwapReturnsTheCountersAndKeepsTheFrameNumber) {
  ASSERT_FALSE(Context().ready) << "each test starts with no context in the process";
  CurrentFrameCounters().draws = 5;
  WatchHitCounter().store(3);
  const std::uint32_t frame = RendererFrameNumber().load();
  FrameCounters counters = OnSwap(0);
  EXPECT_EQ(counters.draws, 5u);
  EXPECT_EQ(counters.watch_hits, 3u);
  counters = OnSwap(0);
  EXPECT_EQ(counters.watch_hits, 0u) << "taken by the first swap";
  EXPECT_EQ(RendererFrameNumber().load(), frame);
  EXPECT_FALSE(Context().frame_open);
}

TEST_F(FrameTest, SubmittedFramesAlternateSlotsAndFenceValues) {
  RenderContext& ctx = context();
  const std::uint32_t slot = ctx.current_slot;
  const std::uint64_t next = ctx.next_fence_value.load();
  {
    RecordScope scope("OnSwap");
    SubmitFrame();  // no frame open: nothing
  }
  EXPECT_EQ(ctx.next_fence_value.load(), next);
  EXPECT_EQ(ctx.current_slot, slot);
  for (std::uint64_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(Open());
    CloseFrame();
    EXPECT_FALSE(ctx.frame_open);
    EXPECT_EQ(ctx.slots[slot ^ i].fence_value, next + i);
    EXPECT_EQ(ctx.current_slot, slot ^ i ^ 1);
    EXPECT_EQ(ctx.next_fence_value.load(), next + i + 1);
  }
  EXPECT_EQ(ctx.fence->GetCompletedValue(), next + 1);
}

// A list closed before its frame ends fails its Close (vkd3d's E_FAIL for a second Close) and
// must not run; whether the frame end or a split ends the frame, the slot's fence value is still
// reached. A split of a list that can run goes on on the same slot; one whose list cannot run
// ends the frame as the frame end does, and the next frame takes the other slot.
TEST_F(FrameTest, AListWhoseCloseFailedIsNotExecutedAndTheFenceIsStillSignalled) {
  RenderContext& ctx = context();
  for (const bool by_split : {false, true}) {
    for (const bool closed_before : {false, true}) {
      SCOPED_TRACE(std::string(by_split ? "a split" : "the frame end") +
                   (closed_before ? " of a list closed before" : " of an open list"));
      ComPtr<ID3D12Resource> readback =
          CreateBuffer(ctx, D3D12_HEAP_TYPE_READBACK, 256, D3D12_RESOURCE_STATE_COPY_DEST);
      void* mapped = nullptr;
      ASSERT_TRUE(SUCCEEDED(readback->Map(0, nullptr, &mapped)));
      std::memset(mapped, 0, 256);
      ASSERT_TRUE(Open());
      UploadRing& ring = CurrentUploadRing(ctx);
      const auto offset = ring.Allocate(256, 256);
      ASSERT_TRUE(offset);
      std::memset(ring.mapped + *offset, 0xAB, 256);
      ctx.frame_list->CopyBufferRegion(readback.Get(), 0, ring.resource.Get(), *offset, 256);
      if (closed_before) {
        ASSERT_TRUE(SUCCEEDED(ctx.frame_list->Close()));
      }
      const std::uint32_t slot = ctx.current_slot;
      const std::uint64_t value = ctx.next_fence_value.load();
      if (by_split) {
        {
          RecordScope scope("ExecuteDraw");
          EXPECT_EQ(SplitFrame(ctx), !closed_before);
        }
        EXPECT_EQ(ctx.frame_open, !closed_before);
        EXPECT_EQ(ctx.current_slot, closed_before ? slot ^ 1 : slot);
      } else {
        CloseFrame();
      }
      EXPECT_EQ(ctx.slots[slot].fence_value, value);
      WaitIdle(ctx);
      EXPECT_EQ(static_cast<const std::uint8_t*>(mapped)[0], closed_before ? 0x00 : 0xAB)
          << (closed_before ? "a list whose Close failed ran" : "the copy did not run");
      readback->Unmap(0, nullptr);
      CloseFrame();
    }
  }
  // The slot opens again normally.
  ASSERT_TRUE(Open());
}

// With two signals of one fence in flight, vkd3d 1.2 can set the fence back to the earlier value
// after the later one was reached, and a wait for the later one then never ends (the frame loop
// hung in the next frame's wait). Frame ends and splits, one after the other with no idle wait
// between them, each wait for the previous signal first. The probe holds every signal back until
// a wait reads the fence, so a signal that did not wait is caught whatever the GPU's speed.
TEST_F(FrameTest, EachSignalOfTheFenceWaitsUntilThePreviousOneIsReached) {
  RenderContext& ctx = context();
  const std::uint64_t first = ctx.next_fence_value.load();
  {
    rex::test::FenceSignalProbe probe(ctx.queue.Get());
    for (int frame = 0; frame < 4; ++frame) {
      ASSERT_TRUE(Open());
      RecordScope scope("OnSwap");
      if (frame == 1) ASSERT_TRUE(SplitFrame(ctx));
      SubmitFrame();
    }
    EXPECT_EQ(probe.signals(), 5);
    EXPECT_EQ(probe.overlaps(), 0);
  }
  WaitIdle(ctx);
  EXPECT_EQ(ctx.fence->GetCompletedValue(), first + 4);
}

TEST_F(FrameTest, ASwapWithoutAFrontBufferSubmitsAdvancesAndForgetsTheFrame) {
  RenderContext& ctx = context();
  auto watched = std::make_unique<GuestBuffer>();
  watched->watched = true;
  watched->dirty = false;
  auto unwatched = std::make_unique<GuestBuffer>();
  unwatched->dirty = false;
  GuestBuffer* watched_buffer = watched.get();
  GuestBuffer* unwatched_buffer = unwatched.get();
  {
    std::lock_guard lock(RegistryMutex());
    BufferRecords()[0x1000] = std::move(watched);
    BufferRecords()[0x2000] = std::move(unwatched);
  }
  CurrentFrameCounters().draws = 4;
  Bindings().root_signature_bound = true;
  Bindings().targets_valid = true;
  const std::uint32_t frame = RendererFrameNumber().load();
  const std::uint32_t slot = ctx.current_slot;
  const std::uint64_t next = ctx.next_fence_value.load();
  const std::size_t cpu_samples = FrameTimingSamples().renderer_cpu.size();

  const FrameCounters counters = OnSwap(0);
  EXPECT_EQ(counters.draws, 4u);
  EXPECT_EQ(counters.pipelines_alive, Pipelines().size());
  EXPECT_EQ(RendererFrameNumber().load(), frame + 1);
  EXPECT_FALSE(ctx.frame_open);
  EXPECT_EQ(ctx.slots[slot].fence_value, next);
  EXPECT_EQ(ctx.next_fence_value.load(), next + 1);
  EXPECT_EQ(presenter_->refreshes.load(), 0);
  EXPECT_FALSE(Bindings().root_signature_bound);
  EXPECT_FALSE(Bindings().targets_valid);
  EXPECT_FALSE(watched_buffer->dirty.load()) << "its page watch guards it";
  EXPECT_TRUE(unwatched_buffer->dirty.load());
  EXPECT_EQ(FrameTimingSamples().renderer_cpu.size(), cpu_samples + 1);
  const std::size_t intervals = FrameTimingSamples().frame_interval.size();
  OnSwap(0);
  EXPECT_EQ(FrameTimingSamples().frame_interval.size(), intervals + 1);
  {
    std::lock_guard lock(RegistryMutex());
    BufferRecords().clear();
  }
}

TEST_F(FrameTest, TheSwapLineIsLoggedForTheFirstThreeFramesThenEvery600) {
  LogCapture& log = LogCapture::Get();
  const struct {
    std::uint32_t frame;
    bool logged;
  } cases[] = {{0, true}, {2, true}, {3, false}, {599, false}, {600, true}, {1200, true}};
  for (const auto& c : cases) {
    RendererFrameNumber().store(c.frame);
    log.Clear();
    OnSwap(0);
    EXPECT_EQ(log.Contains("Native renderer: Swap front 00000000: registered false, resource "
                           "false, srv 0, 0x0 fmt 0, resolve target false"),
              c.logged)
        << c.frame;
  }
  RendererFrameNumber().store(0);
}

TEST_F(FrameTest, TheFrontBufferIsPresentedAtItsHostSizeAndTheFrameSubmittedOnce) {
  RenderContext& ctx = context();
  const TextureSpec spec = {
      static_cast<std::uint32_t>(TextureFormat::k_8_8_8_8), 64, 32, 1, false, 2, 0};
  // The front buffer object holds the fetch constant of the texture.
  std::uint32_t object = 0;
  ASSERT_TRUE(memory_.virtual_heap()->Alloc(0x1000, 0x1000, &object));
  const TextureFetch fetch = testing::FetchOf(spec);
  for (std::uint32_t i = 0; i < fetch.size(); ++i) {
    rex::ppc::StoreBE32(memory_.TranslateVirtual(0), object + kTextureObjectFetchOffset + 4 * i,
                        fetch[i]);
  }
  GuestTexture& texture = Make(spec);
  ASSERT_TRUE(EnsureHostTexture(texture));
  ASSERT_NE(texture.state, static_cast<std::uint32_t>(kSampledTextureState));
  texture.host_scale = 2;
  // The refresh callback submits the frame; when the presenter does not run it, the swap does.
  for (const bool refresh_runs : {true, false}) {
    presenter_->run_refreshers = refresh_runs;
    const int refreshes = presenter_->refreshes.load();
    const std::uint64_t next = ctx.next_fence_value.load();
    const std::size_t presents = FrameTimingSamples().present.size();
    const std::uint32_t frame = RendererFrameNumber().load();
    OnSwap(object);
    EXPECT_EQ(presenter_->refreshes.load(), refreshes + 1);
    EXPECT_EQ(presenter_->last_width, 128u);
    EXPECT_EQ(texture.state, static_cast<std::uint32_t>(kSampledTextureState));
    EXPECT_EQ(texture.last_used_frame, frame);
    EXPECT_EQ(ctx.next_fence_value.load(), next + 1) << "one submission";
    EXPECT_FALSE(ctx.frame_open);
    EXPECT_EQ(FrameTimingSamples().present.size(), presents + 1);
    WaitIdle(ctx);
  }
}

}  // namespace
}  // namespace tw::native
