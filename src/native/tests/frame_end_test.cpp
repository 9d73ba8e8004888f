#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_watch.h"
#include "fake_presenter.h"
#include "fence_signal_probe.h"
#include "frame_test_support.h"
#include "log_capture.h"
#include "method_fault.h"
#include "native_graphics_system.h"
#include "native_renderer.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/gpu_diagnostics.h"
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
      if (frame == 1) {
        ASSERT_TRUE(SplitFrame(ctx));
      }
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

// The frame ends that lose the device, which ends the game: each runs in a child process of its
// own, whose console log is what they read; the message box only logs its text there. What the
// child checks after the loss it checks before the message ends the process, or not at all.
class FrameLossTest : public FrameTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("REX_MESSAGE_BOX_LOG_ONLY", "1", 1);
    FrameTest::SetUp();
  }
  void TearDown() override {
    FrameTest::TearDown();
    unsetenv("REX_MESSAGE_BOX_LOG_ONLY");
  }

  static constexpr std::chrono::seconds kEndBound{20};
  // The child's first step: a child still alive kEndBound later (something waited without end,
  // or the loss did not end the game) says so and ends with code 1.
  static void BoundTheChild() {
    std::thread([] {
      std::this_thread::sleep_for(kEndBound);
      std::fprintf(stderr, "The child did not end within %lld s\n",
                   static_cast<long long>(kEndBound.count()));
      std::_Exit(1);
    }).detach();
  }
  // A check in the child: one that fails says so and ends the child with code 1.
  static void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "Check failed: %s\n", what);
    std::_Exit(1);
  }
  // The child's last step: the GPU-lost message ends the process, or the bound does first.
  [[noreturn]] static void AwaitTheEnd() {
    std::this_thread::sleep_for(2 * kEndBound);
    std::_Exit(1);
  }
};

// The child's log holds every fragment, in order.
class InOrderMatcher : public ::testing::MatcherInterface<const std::string&> {
 public:
  explicit InOrderMatcher(std::vector<std::string> fragments) : fragments_(std::move(fragments)) {}
  bool MatchAndExplain(const std::string& log,
                       ::testing::MatchResultListener* listener) const override {
    std::size_t at = 0;
    for (const std::string& fragment : fragments_) {
      at = log.find(fragment, at);
      if (at == std::string::npos) {
        *listener << "\"" << fragment << "\" is missing (or out of order)";
        return false;
      }
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const override { *os << "a log with the loss's lines"; }

 private:
  std::vector<std::string> fragments_;
};
::testing::Matcher<const std::string&> LogsInOrder(std::vector<std::string> fragments) {
  return ::testing::MakeMatcher(new InOrderMatcher(std::move(fragments)));
}

// A signal of the frame's fence value that fails while a frame is recorded: the frame ends, its
// value is not taken as pending (nothing waits for it), the device counts as lost and the loss is
// reported, and the game ends with the GPU-lost message (code 3). Until then no frame opens, and
// the renderer's and the graphics system's ends wait for nothing that never comes.
TEST_F(FrameLossTest, AFailedSignalUnderARecordingFrameLosesTheDeviceAndEndsTheGame) {
  RenderContext& ctx = context();
  EXPECT_EXIT(
      {
        BoundTheChild();
        ComPtr<ID3D12Resource> readback =
            CreateBuffer(ctx, D3D12_HEAP_TYPE_READBACK, 256, D3D12_RESOURCE_STATE_COPY_DEST);
        Check(Open(), "a frame opens");
        UploadRing& ring = CurrentUploadRing(ctx);
        const auto offset = ring.Allocate(256, 256);
        Check(offset.has_value(), "the ring has room");
        ctx.frame_list->CopyBufferRegion(readback.Get(), 0, ring.resource.Get(), *offset, 256);
        const std::uint32_t slot = ctx.current_slot;
        const std::uint64_t pending = ctx.slots[slot].fence_value;
        const std::uint64_t value = ctx.next_fence_value.load();
        const std::uint32_t frame = RendererFrameNumber().load();
        // Every signal of the queue fails from here on.
        rex::test::MethodFault<ID3D12CommandQueue> fault(ctx.queue.Get(),
                                                         &ID3D12CommandQueue::Signal, 1, 1000);
        OnSwap(0);
        Check(!ctx.frame_open, "the frame ended");
        Check(ctx.slots[slot].fence_value == pending && ctx.next_fence_value.load() == value,
              "the value that was not signalled is not pending");
        Check(DeviceLost(), "the device counts as lost");
        OnSwap(0);
        Check(!ctx.frame_open && RendererFrameNumber().load() == frame + 2,
              "the next swap ends without a frame");
        system_->Shutdown();
        AwaitTheEnd();
      },
      ::testing::ExitedWithCode(3),
      LogsInOrder({"Native renderer: the fence signal of frame ",
                   "failed (HRESULT 8007000E); the device counts as lost",
                   "Native renderer: GPU loss reason 0x00000000 S_OK (device still alive)",
                   "Message box (Tarnwell Recompilation - GPU lost): The graphics card stopped "
                   "responding"}));
}

// A present whose signal fails, with the real presenter: the renderer's (its frame's lists and
// the presenter's copy ran) or the placeholder's (its copy into the presenter's texture ran), and
// nothing will mark that work done. While the GPU-lost message is up the game goes on: the swaps
// after it (the renderer's frame end and present, the graphics system's placeholder) and the
// graphics system's end reset no command allocator, make no resource (no new texture or readback
// buffer) and show no new picture; the end leaves what the GPU may still run unreleased, and the
// message then ends the game.
TEST_F(FrameLossTest, AfterAFailedSignalOfAPresentNothingItsWorkUsesIsTouched) {
  RenderContext& ctx = context();
  const struct {
    const char* name;
    bool by_renderer;
    const char* failure;
  } cases[] = {{"the renderer's present", true, "Native renderer: the fence signal of frame "},
               {"the placeholder", false, "Native renderer: the placeholder's fence signal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          BoundTheChild();
          HoldGpuLostMessageForTesting(true);
          rex::test::DeviceWatch watch(ctx.device.Get());
          for (FrameSlot& slot : ctx.slots) watch.Note(slot.allocator.Get());
          NativeGraphicsSystem system([&] { return testing::ContextProvider::Create(ctx); });
          Check(system.SetupPresentation(nullptr) == 0, "the presentation is set up");
          rex::ui::Presenter* presenter = system.GetPresenter();
          ComPtr<ID3D12Resource> front =
              testing::CreateFloatTexture(ctx, 8, 4, std::vector<float>(8 * 4 * 4, 0.5f));
          const std::uint32_t view = ctx.view_heap.Allocate();
          testing::CreateView(ctx, front.Get(), view);
          // A swap as the game's: the renderer's frame end with its present, then the graphics
          // system's, which shows the placeholder when the renderer presented nothing.
          const auto swap = [&](bool renderer_presents) {
            {
              RecordScope scope("OnSwap");
              if (renderer_presents && BeginFrame()) system.PresentFromRenderer(view, 8, 4);
              SubmitFrame();
            }
            OnSwap(0);
            system.OnSwapDone(0);
          };
          swap(false);
          swap(true);
          if (!c.by_renderer) OnSwap(0);
          Check(presenter->guest_output_version() == 2,
                "the placeholder, then the renderer's picture");
          Check(watch.allocators() == 6,
                "both frame slots', the presenter's three, the placeholder's");
          rex::test::MethodFault<ID3D12CommandQueue> fault(ctx.queue.Get(),
                                                           &ID3D12CommandQueue::Signal, 1, 1000);
          // The placeholder's signal is the first after the fault when the swap's frame end has
          // run before it.
          if (c.by_renderer) {
            swap(true);
          } else {
            system.OnSwapDone(0);
          }
          Check(DeviceLost(), "the device counts as lost");
          watch.Watch();
          for (const bool renderer_presents : {true, false, true}) swap(renderer_presents);
          Check(presenter->guest_output_version() == 2, "no picture after the loss");
          system.Shutdown();
          Check(watch.allocator_resets() == 0, "no command allocator is reset after the loss");
          Check(watch.resources_created() == 0, "no resource is made after the loss");
          HoldGpuLostMessageForTesting(false);
          AwaitTheEnd();
        },
        ::testing::ExitedWithCode(3),
        LogsInOrder({c.failure, "failed (HRESULT 8007000E)", "Native renderer: GPU loss reason",
                     "D3D12 presenter: the device was lost (HRESULT 8007000E)",
                     "D3D12 presenter: the GPU may still run a copy; its objects are not released",
                     "Message box (Tarnwell Recompilation - GPU lost): The graphics card stopped "
                     "responding"}));
  }
}

// The program's normal exit after a loss (the game's own end, or the player's, came while the
// GPU-lost message was up) ends the game with the GPU-lost code. When nothing will mark the
// lost frame's work done, the renderer's context lets go of nothing the GPU may still run.
TEST_F(FrameLossTest, TheExitAfterALossEndsTheGameWithTheLossCode) {
  RenderContext& ctx = context();
  const struct {
    const char* what;
    int failed_signals;
    const char* end;
  } cases[] = {
      {"work nothing marks done", 1000,
       "Native renderer: the GPU may still run work whose signal failed; nothing it uses is "
       "released, and the game ends"},
      {"work the GPU finished", 1, "Native renderer: the game ends after the GPU loss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          BoundTheChild();
          HoldGpuLostMessageForTesting(true);
          Check(Open(), "a frame opens");
          // Only the first signals fail: the end's own signal, after them, tells the two apart.
          rex::test::MethodFault<ID3D12CommandQueue> fault(
              ctx.queue.Get(), &ID3D12CommandQueue::Signal, 1, c.failed_signals);
          OnSwap(0);
          Check(DeviceLost(), "the device counts as lost");
          std::exit(0);
        },
        ::testing::ExitedWithCode(3),
        LogsInOrder({"Native renderer: the fence signal of frame ", c.end}));
  }
}

// A frame that the GPU does not finish within the fence wait limit (its value is never
// signalled): the next frame on its slot does not open, the device counts as lost, and the game
// ends with the GPU-lost message.
TEST_F(FrameLossTest, AFrameTheGpuDoesNotFinishLosesTheDeviceAtTheLimit) {
  RenderContext& ctx = context();
  EXPECT_EXIT(
      {
        BoundTheChild();
        rex::ui::d3d12::SetFenceWaitLimitForTesting(std::chrono::milliseconds(200));
        const std::uint64_t never = ctx.next_fence_value.load() + 100;
        ctx.slots[ctx.current_slot].fence_value = never;
        Check(!Open(), "no frame opens on a slot the GPU has not finished");
        Check(DeviceLost(), "the device counts as lost");
        OnSwap(0);
        system_->Shutdown();
        AwaitTheEnd();
      },
      ::testing::ExitedWithCode(3),
      LogsInOrder(
          {"D3D12: the GPU has not reached fence value ", "within 200 ms; it counts as hung",
           "Native renderer: the GPU has not finished the frame of fence value ",
           "Native renderer: GPU loss reason", "Message box (Tarnwell Recompilation - GPU lost)"}));
}

}  // namespace
}  // namespace tw::native
