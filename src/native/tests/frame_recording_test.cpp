/*
 * Checks the lock held while a thread records, and what the start of a frame does with state left
 * from earlier ones. Most tests plant values in the shared context or the renderer's global lists,
 * call Open, which begins a frame under that lock, and read the same places again. CloseFrame
 * submits and waits for the GPU, so the next Open can find earlier work finished. Context,
 * counters and settings outlive a test, hence the comparisons with starting values and the
 * restores at the end.
 */
#include "native_renderer/frame_recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "frame_test_support.h"
#include "log_capture.h"
#include "native_renderer/deferred_release.h"
#include "native_renderer/host_texture.h"
#include "native_renderer/page_watch.h"
#include "native_renderer/registry_state.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_settings.h"
#include "native_renderer/renderer_state.h"
#include "native_renderer/texture_copy.h"
#include "rex/thread_info.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using testing::CreateBuffer;
using testing::FrameTest;
using testing::WaitIdle;

TEST(RecordScopeTest, OverlapsOneToEightAreLoggedThenSilentAndReentryIsSilent) {
  LogCapture& log = LogCapture::Get();
  log.Clear();
  const std::uint64_t self = rex::thread::CurrentThreadId();
  const std::uint32_t first = RecordingOverlapCount();
  ASSERT_EQ(first, 0u) << "the numbers below count from the process's first overlap";
  // Ten rounds cross the limit: 1 to 8 each log one line, while 9 and 10 only raise the count.
  for (std::uint32_t round = 1; round <= 10; ++round) {
    std::optional<RecordScope> outer;
    // Optional, so that the scope can be ended in the middle of the round while the other thread
    // is waiting for it.
    outer.emplace("ExecuteDraw");
    {
      // The holder re-enters without waiting; leaving restores it as the recording thread.
      RecordScope inner("OnClear");
      // Still the count of the earlier rounds: in round 3 it is 2, as re-entry adds nothing.
      EXPECT_EQ(RecordingOverlapCount(), round - 1);
    }
    std::uint64_t waiter = 0;
    std::thread other([&] {
      waiter = rex::thread::CurrentThreadId();
      RecordScope scope("OnResolve");
    });
    // The outer scope is held until the count rises, which proves that the other thread met a held
    // lock. Released sooner, it could let that thread in without any overlap.
    while (RecordingOverlapCount() != round)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    outer.reset();
    // Joined before the log is searched: from here on the waiter's id is written and whatever the
    // thread logged is there to find.
    other.join();
    const auto lines = log.Find(fmt::format("(overlap #{})", round));
    if (round <= 8) {
      ASSERT_EQ(lines.size(), 1u) << round;
      EXPECT_EQ(lines[0].text,
                fmt::format("Native renderer: OnResolve on thread {} waits for thread {}, still "
                            "recording (overlap #{})",
                            waiter, self, round));
    } else {
      EXPECT_TRUE(lines.empty()) << round;
    }
  }
  // The log was cleared at the start, so this total also shows that none of the ten re-entries
  // logged a line.
  EXPECT_EQ(log.Find("still recording").size(), 8u);
}

TEST_F(FrameTest, TheFirstFrameOfASlotDoesNotWaitAndALaterOneWaitsForItsFence) {
  RenderContext& ctx = context();
  // A slot that never signalled: nothing to wait for.
  ctx.slots[ctx.current_slot].fence_value = 0;
  FenceWaitTicks().store(0);
  ASSERT_TRUE(Open());
  EXPECT_EQ(FenceWaitTicks().load(), 0u);
  CloseFrame();
  // The frame end's signal waits for its previous one, which counts too.
  FenceWaitTicks().store(0);

  // A slot whose fence value the GPU has not reached: the frame opens only once it is signalled,
  // and the time it waited is counted. The signal comes after Open has begun, however late the
  // opening thread gets to run, so the test asserts the order of events, not a length of time.
  const std::uint64_t value = ctx.next_fence_value.fetch_add(1);
  // The value comes from the context's own counter, so the later WaitIdle, which waits for that
  // counter minus one, covers it too.
  ctx.slots[ctx.current_slot].fence_value = value;
  std::atomic<bool> opening{false};
  std::atomic<bool> signalled{false};
  std::thread signaller([&] {
    while (!opening.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Stored before the signal. The other way round, Open could return on the signal while the
    // flag was still false.
    signalled.store(true);
    ctx.fence->Signal(value);
  });
  // Read before the signaller is let go, so the measured span encloses the whole of Open and is an
  // upper limit for the counted wait.
  const std::uint64_t before = HighResolutionTicks();
  opening.store(true);
  const bool opened = Open();
  // Read before the join; after it the flag would be true whatever Open had done.
  const bool signalled_before_open_returned = signalled.load();
  const std::uint64_t open_ticks = HighResolutionTicks() - before;
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable ends the process.
  signaller.join();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(signalled_before_open_returned);
  EXPECT_GE(ctx.fence->GetCompletedValue(), value);
  EXPECT_GT(FenceWaitTicks().load(), 0u);
  EXPECT_LE(FenceWaitTicks().load(), open_ticks);
}

TEST_F(FrameTest, GpuTimesAreTakenFromTheSlotsTimestampsAndCapped) {
  RenderContext& ctx = context();
  if (!ctx.timestamps) GTEST_SKIP() << "the device has no timestamp queries";
  std::vector<float>& gpu = FrameTimingSamples().gpu;
  struct Case {
    std::uint64_t start, end, frequency;
    std::size_t samples_before;
    std::size_t samples_after;  // with the last sample 4 ms when it is a new one
  };
  // 4000 ticks at 1000000 per second are 0.004 s, the 4 ms expected of a new sample. The last
  // three pairs give no usable time and must leave the 3 samples alone.
  const Case cases[] = {
      {1000, 1000 + 4000, 1000000, 3, 4},
      {1000, 1000 + 4000, 1000000, kMaxTimingSamples, 1},  // the 36001st starts a new list
      {1000, 1000, 1000000, 3, 3},                         // end not after start
      {5000, 1000, 1000000, 3, 3},
      {1000, 5000, 0, 3, 3},  // no frequency
  };
  const std::uint64_t frequency = ctx.timestamp_frequency;
  for (const Case& c : cases) {
    // Filled with 1.0, so a last value of 4.0 can only be the new sample.
    gpu.assign(c.samples_before, 1.0f);
    const std::uint32_t slot = ctx.current_slot;
    // Each slot has two neighbouring entries, start then end: slot 1 uses 2 and 3.
    ctx.timestamps[2 * slot] = c.start;
    ctx.timestamps[2 * slot + 1] = c.end;
    ctx.timestamp_frequency = c.frequency;
    ctx.slots[slot].timestamps_pending = true;
    ASSERT_TRUE(Open());
    // Put back as soon as the frame is open, so a failed size check below does not leave the
    // planted frequency in the shared context.
    ctx.timestamp_frequency = frequency;
    EXPECT_FALSE(ctx.slots[slot].timestamps_pending);
    ASSERT_EQ(gpu.size(), c.samples_after) << c.start << " " << c.end;
    if (c.samples_after != c.samples_before) {
      EXPECT_FLOAT_EQ(gpu.back(), 4.0f);
    }
    CloseFrame();
  }
  // A submitted frame leaves its slot's timestamps to be read when the slot opens again.
  const std::uint32_t slot = ctx.current_slot;
  ASSERT_TRUE(Open());
  CloseFrame();
  EXPECT_TRUE(ctx.slots[slot].timestamps_pending);
  gpu.clear();
}

// A committed buffer that the test keeps a reference of its own to (released last by the test).
ID3D12Resource* KeptBuffer(RenderContext& ctx, ComPtr<ID3D12Resource>& owner) {
  owner = CreateBuffer(ctx, D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  // The extra reference keeps the object alive after its record is gone, so the raw pointer stays
  // usable. The caller must release it, and a result of 0 then shows that the renderer let go of
  // its own.
  owner->AddRef();
  return owner.Get();
}

TEST_F(FrameTest, RetiredRecordsGiveTargetViewsBackAtOnceAndTheRestAfterTheFence) {
  RenderContext& ctx = context();
  // The heaps belong to the shared context and may already be in use, so the checks compare with
  // these counts and not with 0.
  const std::uint32_t views = ctx.view_heap.InUse();
  const std::uint32_t rtvs = ctx.rtv_heap.InUse();
  const std::uint32_t dsvs = ctx.dsv_heap.InUse();
  const std::size_t watches = PageWatches().Size();

  auto buffer = std::make_unique<GuestBuffer>();
  ID3D12Resource* buffer_resource = KeptBuffer(ctx, buffer->resource);
  // Two ranges for one buffer: retiring it must remove both watches, not just the first one found.
  PageWatches().Add({0x10000, 0x1000, nullptr, buffer.get()});
  PageWatches().Add({0x30000, 0x1000, nullptr, buffer.get()});
  auto colour = std::make_unique<GuestSurface>();
  ID3D12Resource* colour_resource = KeptBuffer(ctx, colour->resource);
  colour->target_view = ctx.rtv_heap.Allocate();
  colour->shader_view = ctx.view_heap.Allocate();
  auto depth = std::make_unique<GuestSurface>();
  // Marks the target view below as one from the depth heap, where it has to go back.
  depth->depth = true;
  ID3D12Resource* depth_resource = KeptBuffer(ctx, depth->resource);
  depth->target_view = ctx.dsv_heap.Allocate();
  depth->shader_view = ctx.view_heap.Allocate();
  {
    // The lists are shared and guarded by this lock. Moving the records in hands over their
    // ownership; the test keeps only the raw resource pointers.
    std::lock_guard lock(RegistryMutex());
    RetiredRecordLists().buffers.push_back(std::move(buffer));
    RetiredRecordLists().surfaces.push_back(std::move(colour));
    RetiredRecordLists().surfaces.push_back(std::move(depth));
  }

  ASSERT_TRUE(Open());
  EXPECT_EQ(ctx.rtv_heap.InUse(), rtvs) << "no shader reads a target view: back at once";
  EXPECT_EQ(ctx.dsv_heap.InUse(), dsvs);
  // One shader view each for the colour and the depth surface.
  EXPECT_EQ(ctx.view_heap.InUse(), views + 2) << "the shader views wait for the fence";
  EXPECT_EQ(PageWatches().Size(), watches);
  {
    std::lock_guard lock(RegistryMutex());
    EXPECT_TRUE(RetiredRecordLists().buffers.empty());
    EXPECT_TRUE(RetiredRecordLists().surfaces.empty());
  }
  CloseFrame();
  // The frame that retired them has passed its fence: the next frame start frees the rest.
  ASSERT_TRUE(Open());
  EXPECT_EQ(ctx.view_heap.InUse(), views);
  EXPECT_EQ(buffer_resource->Release(), 0u) << "the test held the last reference";
  EXPECT_EQ(colour_resource->Release(), 0u);
  EXPECT_EQ(depth_resource->Release(), 0u);
}

TEST_F(FrameTest, OpeningAFrameResetsTheRingCountersAndBindings) {
  RenderContext& ctx = context();
  CurrentFrameCounters().draws = 7;
  CurrentFrameCounters().bytes_uploaded = 99;
  DrawsThisFrame().store(7);
  ctx.slots[ctx.current_slot].upload_ring.offset = 4096;
  Bindings().root_signature_bound = true;
  Bindings().targets_valid = true;
  ASSERT_TRUE(Open());
  EXPECT_EQ(CurrentFrameCounters().draws, 0u);
  EXPECT_EQ(CurrentFrameCounters().bytes_uploaded, 0u);
  EXPECT_EQ(DrawsThisFrame().load(), 0u);
  EXPECT_FALSE(Bindings().root_signature_bound);
  EXPECT_FALSE(Bindings().targets_valid);
  // The alignment is 256 bytes, so a ring that went on from the planted 4096 could not pass.
  EXPECT_EQ(ctx.slots[ctx.current_slot].upload_ring.offset, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT)
      << "from 0, with the white texel of the context's first frame (one row)";
  // An open frame is kept as it is.
  CurrentFrameCounters().draws = 3;
  // Opening twice must succeed without a second reset, which would turn the 3 draws into 0.
  ASSERT_TRUE(Open());
  EXPECT_EQ(CurrentFrameCounters().draws, 3u);
}

TEST_F(FrameTest, TheFirstFrameFillsTheWhiteTexture) {
  RenderContext& ctx = context();
  ASSERT_TRUE(Open());
  CloseFrame();
  const std::vector<std::uint8_t> texel =
      testing::ReadSubresource(ctx, ctx.white_texture.Get(), kSampledTextureState);
  EXPECT_EQ(texel, std::vector<std::uint8_t>(4, 0xFF));
}

TEST_F(FrameTest, EvictionRunsOnlyOnMultiplesOf30AndDropsIdleUnpinnedCopies) {
  const std::int32_t idle_seconds = TextureIdleSecondsSetting().load();
  TextureIdleSecondsSetting().store(1);  // 60 frames
  const auto make = [this](std::uint32_t base) -> GuestTexture& {
    const testing::TextureSpec spec = {
        static_cast<std::uint32_t>(rex::graphics::xenos::TextureFormat::k_8_8_8_8),
        32,
        32,
        1,
        false,
        1,
        0,
        testing::k2D,
        false,
        0,
        base};
    GuestTexture& texture = Make(spec);
    EXPECT_TRUE(EnsureHostTexture(texture));
    // Cleared so that a dirty flag seen later can only come from the eviction.
    texture.dirty = false;
    return texture;
  };
  GuestTexture& idle = make(0x00100000);
  GuestTexture& pinned = make(0x00200000);
  pinned.resolve_target = true;
  GuestTexture& recent = make(0x00300000);
  PageWatches().Add({0x00100000, 0x1000, &idle, nullptr});
  // The evicting case comes last because the copy is gone after it. 89 and 91 are no multiples of
  // 30; 120 is one, but the setting is off; 90 meets both conditions.
  const struct {
    std::uint32_t frame;
    bool evict_setting;
    bool evicted;
  } cases[] = {{89, true, false}, {120, false, false}, {91, true, false}, {90, true, true}};
  for (const auto& c : cases) {
    TextureEvictSetting().store(c.evict_setting);
    RendererFrameNumber().store(c.frame);
    // Two frames back, far inside the limit of 60: at frame 90 it was last used at 88.
    recent.last_used_frame = c.frame - 2;
    const std::uint32_t evicted = WindowCounters().textures_evicted.load();
    ASSERT_TRUE(Open());
    EXPECT_EQ(idle.resource == nullptr, c.evicted) << c.frame;
    EXPECT_EQ(idle.dirty.load(), c.evicted) << "uploaded again when drawn next";
    EXPECT_EQ(WindowCounters().textures_evicted.load(), evicted + (c.evicted ? 1 : 0));
    CloseFrame();
  }
  EXPECT_EQ(idle.view_index, kNoDescriptor);
  EXPECT_EQ(PageWatches().Remove(&idle), 0u) << "its watch went with the copy";
  EXPECT_TRUE(pinned.resource) << "resolve destinations are never evicted";
  EXPECT_TRUE(recent.resource);
  // Of the three copies made, the pinned and the recent one remain.
  EXPECT_EQ(WindowCounters().textures_resident.load(), 2u);
  // Settings and frame number are shared by the whole process, so later tests need them back.
  TextureEvictSetting().store(true);
  TextureIdleSecondsSetting().store(idle_seconds);
  RendererFrameNumber().store(0);
}

}  // namespace
}  // namespace tw::native
