#include "rex/ui/d3d12/d3d12_presenter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "../ui/test_display.h"
#include "d3d12_test_util.h"
#include "ends_within.h"
#include "log_capture.h"
#include "method_fault.h"
#include "rex/runtime_flags.h"
#include "rex/ui/d3d12/d3d12_provider.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"

namespace rex::ui::d3d12 {
namespace {

using rex::ui::testing::PixelAt;
using rex::ui::testing::Rgba;

TEST(D3D12PresenterTest, TexelConversionRoundsEachChannel) {
  struct Case {
    std::uint32_t texel;
    std::array<std::uint8_t, 4> rgba;
  } cases[] = {
      {0x00000000, {0, 0, 0, 0}},       {0xFFFFFFFF, {255, 255, 255, 255}},
      {0x000003FF, {255, 0, 0, 0}},     {0x000FFC00, {0, 255, 0, 0}},
      {0x3FF00000, {0, 0, 255, 0}},     {0x40000000 | 512, {128, 0, 0, 85}},
      {0x80000000 | 2, {0, 0, 0, 170}}, {0xC0000000 | 3 << 10, {0, 1, 0, 255}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> rgba{};
    R10G10B10A2ToRgba8(c.texel, rgba.data());
    EXPECT_EQ(rgba, c.rgba) << std::hex << c.texel;
  }
}

// Every 10-bit value in each colour channel and every alpha, in a row whose length is no multiple
// of the four texels converted together, so that the texels left over are checked too.
TEST(D3D12PresenterTest, TheRowConversionMatchesTheTexelConversionForEveryValue) {
  std::vector<std::uint32_t> texels;
  for (std::uint32_t v = 0; v < 1024; ++v) {
    texels.push_back(v | (1023 - v) << 10 | ((v * 7) & 0x3FF) << 20 | (v & 3) << 30);
  }
  texels.insert(texels.end(), {0xFFFFFFFF, 0x00000000, 0x7FF003FF});
  std::vector<std::uint8_t> row(texels.size() * 4);
  R10G10B10A2RowToRgba8(reinterpret_cast<const std::uint8_t*>(texels.data()), row.data(),
                        texels.size());
  for (std::size_t i = 0; i < texels.size(); ++i) {
    std::array<std::uint8_t, 4> expected{};
    R10G10B10A2ToRgba8(texels[i], expected.data());
    ASSERT_EQ(std::vector<std::uint8_t>(row.begin() + i * 4, row.begin() + i * 4 + 4),
              std::vector<std::uint8_t>(expected.begin(), expected.end()))
        << "texel " << i << " " << std::hex << texels[i];
  }
}

// Records the clear of the refresh's guest-output texture to one colour, from the
// pixel-shader-resource state and back, as a renderer would.
void RecordClear(ID3D12GraphicsCommandList* list, D3D12GuestOutputRefreshContext& context,
                 const testing::RenderTargetView& view, const float color[4]) {
  D3D12_RESOURCE_BARRIER to_target =
      Transition(context.resource(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                 D3D12_RESOURCE_STATE_RENDER_TARGET);
  list->ResourceBarrier(1, &to_target);
  list->ClearRenderTargetView(view.handle(), color, 0, nullptr);
  D3D12_RESOURCE_BARRIER back = Transition(context.resource(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                                           D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  list->ResourceBarrier(1, &back);
}

// Clears the guest-output texture of the refresh to one colour and waits for it.
bool ClearOutput(D3D12Provider& provider, D3D12GuestOutputRefreshContext& context,
                 const float color[4]) {
  testing::CommandRecorder recorder(provider);
  testing::RenderTargetView view(provider.GetDevice(), context.resource());
  RecordClear(recorder.list(), context, view, color);
  recorder.SubmitAndWait();
  context.is_8bpc_out_ref() = true;
  return true;
}

TEST(D3D12PresenterTest, TheGuestOutputTextureIsReadBackIntoTheImage) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  bool lost = false;
  auto presenter = provider->CreatePresenter([&](bool, bool) { lost = true; });

  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  D3D12_RESOURCE_DESC seen = {};
  ASSERT_TRUE(presenter->RefreshGuestOutput(64, 32, 16, 9, [&](GuestOutputRefreshContext& base) {
    auto& context = static_cast<D3D12GuestOutputRefreshContext&>(base);
    seen = GetResourceDesc(context.resource());
    EXPECT_EQ(context.width(), 64u);
    return ClearOutput(*provider, context, blue);
  }));
  EXPECT_EQ(seen.Width, 64u);
  EXPECT_EQ(seen.Height, 32u);
  EXPECT_EQ(seen.Format, DXGI_FORMAT_R10G10B10A2_UNORM);
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels = presenter->CopyGuestOutput(width, height);
  ASSERT_EQ(width, 64u);
  ASSERT_EQ(height, 32u);
  for (std::size_t i : {std::size_t{0}, std::size_t{64 * 16 + 40}, std::size_t{64 * 32 - 1}}) {
    EXPECT_EQ(pixels[i * 4 + 0], 0);
    EXPECT_EQ(pixels[i * 4 + 2], 255);
    EXPECT_EQ(pixels[i * 4 + 3], 255);
  }

  // A new size gets a new texture; a failing refresher keeps the image.
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  ASSERT_TRUE(presenter->RefreshGuestOutput(20, 10, 20, 10, [&](GuestOutputRefreshContext& base) {
    auto& context = static_cast<D3D12GuestOutputRefreshContext&>(base);
    EXPECT_EQ(GetResourceDesc(context.resource()).Width, 20u);
    return ClearOutput(*provider, context, grey);
  }));
  EXPECT_FALSE(presenter->RefreshGuestOutput(20, 10, 20, 10,
                                             [](GuestOutputRefreshContext&) { return false; }));
  EXPECT_EQ(presenter->guest_output_version(), 2u);
  pixels = presenter->CopyGuestOutput(width, height);
  ASSERT_EQ(width, 20u);
  EXPECT_EQ(pixels[0], 128);
  EXPECT_FALSE(lost);
}

// Holds back the work that is submitted to the provider's queue: while the gate is closed, the
// queue's ExecuteCommandLists and Signal calls are kept, in their order, and Open makes them. The
// queue's vtable pointer is pointed at a copy whose two slots go through the gate; the queue
// gets its own vtable back when the gate opens.
class QueueGate {
 public:
  explicit QueueGate(ID3D12CommandQueue* queue) : queue_(queue) {
    using detail::VirtualSlot;
    // GetDesc is the interface's last method.
    const std::size_t slots = VirtualSlot(&ID3D12CommandQueue::GetDesc) + 1;
    original_vtable_ = *reinterpret_cast<void***>(queue);
    vtable_.assign(original_vtable_, original_vtable_ + slots);
    execute_ = reinterpret_cast<Execute>(
        original_vtable_[VirtualSlot(&ID3D12CommandQueue::ExecuteCommandLists)]);
    signal_ = reinterpret_cast<Signal>(original_vtable_[VirtualSlot(&ID3D12CommandQueue::Signal)]);
    vtable_[VirtualSlot(&ID3D12CommandQueue::ExecuteCommandLists)] =
        reinterpret_cast<void*>(&KeepExecute);
    vtable_[VirtualSlot(&ID3D12CommandQueue::Signal)] = reinterpret_cast<void*>(&KeepSignal);
    Current() = this;
    *reinterpret_cast<void***>(queue) = vtable_.data();
  }
  ~QueueGate() { Open(); }
  QueueGate(const QueueGate&) = delete;
  QueueGate& operator=(const QueueGate&) = delete;

  std::size_t kept() const { return kept_.size(); }
  void Open() {
    if (Current() != this) return;
    *reinterpret_cast<void***>(queue_) = original_vtable_;
    Current() = nullptr;
    for (const Call& call : kept_) {
      if (call.fence) {
        signal_(queue_, call.fence, call.value);
      } else {
        execute_(queue_, static_cast<UINT>(call.lists.size()), call.lists.data());
      }
    }
    kept_.clear();
  }

 private:
  using Execute = void(STDMETHODCALLTYPE*)(ID3D12CommandQueue*, UINT, ID3D12CommandList* const*);
  using Signal = HRESULT(STDMETHODCALLTYPE*)(ID3D12CommandQueue*, ID3D12Fence*, UINT64);
  struct Call {
    std::vector<ID3D12CommandList*> lists;
    ID3D12Fence* fence = nullptr;
    UINT64 value = 0;
  };
  static QueueGate*& Current() {
    static QueueGate* gate = nullptr;
    return gate;
  }
  static void STDMETHODCALLTYPE KeepExecute(ID3D12CommandQueue*, UINT count,
                                            ID3D12CommandList* const* lists) {
    Current()->kept_.push_back({{lists, lists + count}});
  }
  static HRESULT STDMETHODCALLTYPE KeepSignal(ID3D12CommandQueue*, ID3D12Fence* fence,
                                              UINT64 value) {
    Current()->kept_.push_back({{}, fence, value});
    return S_OK;
  }

  ID3D12CommandQueue* queue_;
  void** original_vtable_ = nullptr;
  std::vector<void*> vtable_;
  Execute execute_ = nullptr;
  Signal signal_ = nullptr;
  std::vector<Call> kept_;
};

// Clears the guest-output texture to one colour on the provider's queue, without waiting.
bool SubmitClear(D3D12Provider& provider, D3D12GuestOutputRefreshContext& context,
                 const float color[4], testing::CommandRecorder& recorder,
                 testing::RenderTargetView& view) {
  ID3D12GraphicsCommandList* list = recorder.list();
  RecordClear(list, context, view, color);
  if (FAILED(list->Close())) return false;
  ID3D12CommandList* lists[] = {list};
  provider.GetDirectQueue()->ExecuteCommandLists(1, lists);
  return true;
}

// The same with the presenter's copy in the clear's submission, and one signal of the fence to
// the value after both, named as the copy's: as the renderer runs the copy.
bool SubmitClearAndCopy(D3D12Provider& provider, D3D12GuestOutputRefreshContext& context,
                        const float color[4], testing::CommandRecorder& recorder,
                        testing::RenderTargetView& view, ID3D12Fence* fence, std::uint64_t value) {
  ID3D12GraphicsCommandList* list = recorder.list();
  RecordClear(list, context, view, color);
  if (FAILED(list->Close())) return false;
  ID3D12CommandList* lists[] = {list, context.readback_list()};
  provider.GetDirectQueue()->ExecuteCommandLists(2, lists);
  provider.GetDirectQueue()->Signal(fence, value);
  context.SetReadbackSubmitted(fence, value);
  return true;
}

// A refresher may run the presenter's copy in its own submission, before the one signal after
// both (as the renderer does, so that one fence value a frame is pending); the presenter then
// signals nothing of its own, and the image is done when the refresher's fence says so.
TEST(D3D12PresenterTest, ARefresherMayRunTheCopyInItsOwnSubmission) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  auto presenter = provider->CreatePresenter(nullptr);
  ID3D12Fence* fence = nullptr;
  ASSERT_D3D_OK(provider->GetDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                   reinterpret_cast<void**>(&fence)));
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  {
    testing::CommandRecorder recorder(*provider);
    std::unique_ptr<testing::RenderTargetView> view;
    QueueGate gate(provider->GetDirectQueue());
    ASSERT_TRUE(presenter->RefreshGuestOutput(8, 4, 8, 4, [&](GuestOutputRefreshContext& base) {
      auto& context = static_cast<D3D12GuestOutputRefreshContext&>(base);
      EXPECT_NE(context.readback_list(), nullptr);
      view = std::make_unique<testing::RenderTargetView>(provider->GetDevice(), context.resource());
      return SubmitClearAndCopy(*provider, context, green, recorder, *view, fence, 1);
    }));
    EXPECT_EQ(gate.kept(), 2u) << "one submission and one signal";
    gate.Open();
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = presenter->CopyGuestOutput(width, height);
    EXPECT_EQ(fence->GetCompletedValue(), 1u);
    ASSERT_EQ(pixels.size(), 8u * 4 * 4);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
  }
  presenter.reset();
  fence->Release();
}

// The presenter painting a 64 x 36 window, as the game program has them.
class PresenterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REX_REQUIRE_DISPLAY();
    ASSERT_TRUE(app_context_.Initialize());
    provider_ = D3D12Provider::Create();
    ASSERT_NE(provider_, nullptr);
    presenter_ = provider_->CreatePresenter(nullptr);
    window_ = Window::Create(app_context_, "presenter", 64, 36);
    ASSERT_TRUE(window_->Open());
    window_->SetPresenter(presenter_.get());
  }
  void TearDown() override {
    if (window_) window_->SetPresenter(nullptr);
  }

  // Runs the message loop, which paints only when asked, until the window has painted the
  // image of the given refresh; false after a bound far above a copy's time.
  bool LoopUntilPainted(std::uint64_t version) {
    return ui::testing::PumpUntil(
        app_context_, [&] { return presenter_->painted_guest_output_version() >= version; },
        kPaintBound);
  }
  static constexpr std::chrono::seconds kPaintBound{20};

  SDLWindowedAppContext app_context_;
  std::unique_ptr<D3D12Provider> provider_;
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<Window> window_;
};

// A refresh hands the copy of its image to the queue and returns at once; until that copy is
// done the window paints the image before it, and a capture waits for the new one.
TEST_F(PresenterWindowTest, TheWindowPaintsTheNewestImageWhoseCopyIsDone) {
  D3D12Provider* provider = provider_.get();
  Presenter* presenter = presenter_.get();
  Window* window = window_.get();

  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  ASSERT_TRUE(presenter->RefreshGuestOutput(64, 36, 16, 9, [&](GuestOutputRefreshContext& base) {
    return ClearOutput(*provider, static_cast<D3D12GuestOutputRefreshContext&>(base), blue);
  }));
  std::uint32_t width = 0, height = 0;
  const std::vector<std::uint8_t> first = presenter->CopyGuestOutput(width, height);
  ASSERT_EQ(first.size(), 64u * 36 * 4);
  EXPECT_EQ(first[2], 255) << "the first image, blue";
  window->Paint();
  EXPECT_EQ(presenter->painted_guest_output_version(), 1u);

  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  {
    testing::CommandRecorder recorder(*provider);
    std::unique_ptr<testing::RenderTargetView> view;
    QueueGate gate(provider->GetDirectQueue());
    ASSERT_TRUE(presenter->RefreshGuestOutput(64, 36, 16, 9, [&](GuestOutputRefreshContext& base) {
      auto& context = static_cast<D3D12GuestOutputRefreshContext&>(base);
      view = std::make_unique<testing::RenderTargetView>(provider->GetDevice(), context.resource());
      return SubmitClear(*provider, context, red, recorder, *view);
    }));
    EXPECT_EQ(gate.kept(), 3u) << "the clear, the copy and its signal, none of them run yet";
    EXPECT_EQ(presenter->guest_output_version(), 2u);
    window->Paint();
    EXPECT_EQ(presenter->painted_guest_output_version(), 1u) << "the second copy is not done";
    gate.Open();
    const std::vector<std::uint8_t> pixels = window->ReadPixels(width, height);
    EXPECT_EQ(presenter->painted_guest_output_version(), 2u);
    ASSERT_EQ(width, 64u);
    EXPECT_EQ(PixelAt(pixels, width, 32, 18).r, 255);
    EXPECT_EQ(PixelAt(pixels, width, 32, 18).b, 0);
  }
}

// The game stops after a swap whose copy is still on the GPU (the last frame of a run, a loading
// pause): a paint while the copy is on the GPU shows the image before, and once the copy is done
// the window paints the new image by itself. Both ways of running the copy: the presenter's own
// submission and fence, and the refresher's (as the renderer runs it, in its frame's submission).
TEST_F(PresenterWindowTest, TheLastImageIsPaintedOnceItsCopyIsDone) {
  D3D12Provider* provider = provider_.get();
  Presenter* presenter = presenter_.get();
  ID3D12Fence* fence = nullptr;
  ASSERT_D3D_OK(provider->GetDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                   reinterpret_cast<void**>(&fence)));

  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  ASSERT_TRUE(presenter->RefreshGuestOutput(64, 36, 16, 9, [&](GuestOutputRefreshContext& base) {
    return ClearOutput(*provider, static_cast<D3D12GuestOutputRefreshContext&>(base), blue);
  }));
  EXPECT_TRUE(LoopUntilPainted(1))
      << "waited " << kPaintBound.count() << " s for the window to paint the first image";

  const struct {
    const char* name;
    bool refresher_runs_copy;
    float color[4];
  } cases[] = {{"the presenter runs the copy", false, {1.0f, 0.0f, 0.0f, 1.0f}},
               {"the refresher runs the copy", true, {0.0f, 1.0f, 0.0f, 1.0f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t version = presenter->guest_output_version() + 1;
    // The clear and the copy run until the image is painted; what they use lives as long.
    testing::CommandRecorder recorder(*provider);
    std::unique_ptr<testing::RenderTargetView> view;
    QueueGate gate(provider->GetDirectQueue());
    ASSERT_TRUE(presenter->RefreshGuestOutput(64, 36, 16, 9, [&](GuestOutputRefreshContext& base) {
      auto& context = static_cast<D3D12GuestOutputRefreshContext&>(base);
      view = std::make_unique<testing::RenderTargetView>(provider->GetDevice(), context.resource());
      return c.refresher_runs_copy
                 ? SubmitClearAndCopy(*provider, context, c.color, recorder, *view, fence, version)
                 : SubmitClear(*provider, context, c.color, recorder, *view);
    }));
    window_->RequestPaint();
    app_context_.PumpEvents();
    EXPECT_EQ(presenter->painted_guest_output_version(), version - 1) << "the copy is not done";
    gate.Open();
    ASSERT_TRUE(LoopUntilPainted(version))
        << "waited " << kPaintBound.count()
        << " s for the window to paint the last image once its copy was done";
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = presenter->CopyPaintedGuestOutput(width, height);
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 36u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{63u, 35u}}) {
      const Rgba pixel = PixelAt(pixels, width, x, y);
      EXPECT_EQ(pixel.r, c.color[0] * 255) << x << "," << y;
      EXPECT_EQ(pixel.g, c.color[1] * 255) << x << "," << y;
      EXPECT_EQ(pixel.b, 0) << x << "," << y;
    }
  }
  fence->Release();
}

// A game thread refreshes while the UI thread runs the message loop, as in the game program: the
// window paints when asked, its image only ever moves on, and ends as the last refresh's.
TEST_F(PresenterWindowTest, RefreshesOnAnotherThreadWhileTheWindowPaints) {
  D3D12Provider* provider = provider_.get();
  Presenter* presenter = presenter_.get();

  constexpr int kRefreshes = 40;
  std::atomic<bool> done = false;
  std::thread game([&] {
    for (int i = 1; i <= kRefreshes; ++i) {
      const float shade = static_cast<float>(i) / kRefreshes;
      const float color[4] = {shade, 0.0f, 1.0f - shade, 1.0f};
      presenter->RefreshGuestOutput(64, 36, 16, 9, [&](GuestOutputRefreshContext& base) {
        return ClearOutput(*provider, static_cast<D3D12GuestOutputRefreshContext&>(base), color);
      });
    }
    done = true;
  });
  std::uint64_t painted = 0;
  const auto painted_moves_on = [&] {
    EXPECT_GE(presenter->painted_guest_output_version(), painted);
    painted = presenter->painted_guest_output_version();
    return done.load();
  };
  EXPECT_TRUE(ui::testing::PumpUntil(app_context_, painted_moves_on, kPaintBound * 3));
  game.join();
  EXPECT_EQ(presenter->guest_output_version(), std::uint64_t{kRefreshes});
  ASSERT_TRUE(LoopUntilPainted(kRefreshes))
      << "waited " << kPaintBound.count() << " s for the window to paint the last refresh";
  std::uint32_t width = 0, height = 0;
  const std::vector<std::uint8_t> pixels = presenter->CopyPaintedGuestOutput(width, height);
  ASSERT_EQ(width, 64u);
  EXPECT_EQ(PixelAt(pixels, width, 10, 10).r, 255);
  EXPECT_EQ(PixelAt(pixels, width, 10, 10).b, 0);
}

// An 8 x 8 refresh whose refresher clears the output to grey, counted in `refreshes` when it runs.
bool RefreshGrey(D3D12Provider& provider, Presenter& presenter, int& refreshes) {
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  return presenter.RefreshGuestOutput(8, 8, 8, 8, [&](GuestOutputRefreshContext& base) {
    ++refreshes;
    return ClearOutput(provider, static_cast<D3D12GuestOutputRefreshContext&>(base), grey);
  });
}

// The test switch: refreshes before the one it names present; from it on every refresh fails,
// and the loss callback runs once, as for a device that was really removed.
TEST(D3D12PresenterTest, TheTestSwitchReportsTheDeviceAsLostFromItsRefreshOn) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  int losses = 0;
  bool responsible = false;
  auto presenter = provider->CreatePresenter([&](bool is_responsible, bool) {
    ++losses;
    responsible = is_responsible;
  });
  int refreshes = 0;
  auto refresh = [&] { return RefreshGrey(*provider, *presenter, refreshes); };
  rex::test::LogCapture::Get().Clear();
  FLAGS_d3d12_test_device_lost_at = 3;
  const bool presented[] = {refresh(), refresh(), refresh(), refresh()};
  FLAGS_d3d12_test_device_lost_at = 0;
  EXPECT_TRUE(presented[0]);
  EXPECT_TRUE(presented[1]);
  EXPECT_FALSE(presented[2]);
  EXPECT_FALSE(presented[3]);
  EXPECT_EQ(refreshes, 2) << "a lost device draws nothing";
  EXPECT_EQ(losses, 1);
  EXPECT_TRUE(responsible);
  EXPECT_EQ(rex::test::LogCapture::Get()
                .Find("D3D12 presenter: the device was lost (HRESULT 887A0005)")
                .size(),
            1u);
  EXPECT_EQ(presenter->guest_output_version(), 2u);
}

// A copy that the GPU never finishes (here the refresher names a fence value that nothing
// signals) holds neither the copy watcher nor the presenter's end: a wait for it ends at the
// fence wait limit, the device counts as lost (the loss callback runs once), and no later refresh
// presents. `end_while_waiting`: the presenter ends while the watcher waits, which stops the
// watcher, and the end's own wait for the copy runs out; else the watcher's wait runs out while
// the game goes on.
void ExpectALossAtTheLimitOfACopyTheGpuNeverFinishes(bool end_while_waiting) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  std::atomic<int> losses{0};
  auto presenter = provider->CreatePresenter([&](bool, bool) { ++losses; });
  ID3D12Fence* fence = nullptr;
  ASSERT_D3D_OK(provider->GetDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                   reinterpret_cast<void**>(&fence)));
  rex::test::LogCapture::Get().Clear();
  SetFenceWaitLimitForTesting(std::chrono::milliseconds(200));
  ASSERT_TRUE(presenter->RefreshGuestOutput(8, 4, 8, 4, [&](GuestOutputRefreshContext& base) {
    auto& context = static_cast<D3D12GuestOutputRefreshContext&>(base);
    context.SetReadbackSubmitted(fence, 1);
    context.is_8bpc_out_ref() = true;
    return true;
  }));
  if (!end_while_waiting) {
    constexpr auto kBound = std::chrono::seconds(20);
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (losses.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(losses.load(), 1) << "waited " << kBound.count()
                                << " s for the copy watcher's wait to end at the limit";
    bool refreshed = false;
    EXPECT_FALSE(presenter->RefreshGuestOutput(8, 4, 8, 4, [&](GuestOutputRefreshContext&) {
      refreshed = true;
      return true;
    }));
    EXPECT_FALSE(refreshed) << "a lost device draws nothing";
  }
  rex::test::EndsWithin(std::chrono::seconds(20), "the presenter's end",
                        [&] { presenter.reset(); });
  EXPECT_EQ(losses.load(), 1);
  rex::test::LogCapture& log = rex::test::LogCapture::Get();
  EXPECT_EQ(
      log.Find("D3D12: the GPU has not reached fence value 1 (it is at 0) within 200 ms").size(),
      1u);
  EXPECT_EQ(log.Find("D3D12 presenter: the device was lost (HRESULT 887A0006)").size(), 1u);
  fence->Release();
}

TEST(D3D12PresenterTest, ACopyTheGpuNeverFinishesLosesTheDeviceWhileTheGameGoesOn) {
  ExpectALossAtTheLimitOfACopyTheGpuNeverFinishes(false);
}

TEST(D3D12PresenterTest, ACopyTheGpuNeverFinishesDoesNotHoldThePresentersEnd) {
  ExpectALossAtTheLimitOfACopyTheGpuNeverFinishes(true);
}

// A failed signal of the presenter's fence leaves its copy with no value to wait for: the device
// counts as lost (once), that refresh and every later one fail, and the end does not wait for
// the value that never came.
TEST(D3D12PresenterTest, AFailedSignalOfTheCopyLosesTheDevice) {
  auto provider = D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  int losses = 0;
  auto presenter = provider->CreatePresenter([&](bool, bool) { ++losses; });
  int refreshes = 0;
  auto refresh = [&] { return RefreshGrey(*provider, *presenter, refreshes); };
  ASSERT_TRUE(refresh());
  rex::test::LogCapture::Get().Clear();
  {
    // The refresher's own submission signals first; the presenter's signal is the second.
    rex::test::MethodFault<ID3D12CommandQueue> fault(provider->GetDirectQueue(),
                                                     &ID3D12CommandQueue::Signal, 2);
    EXPECT_FALSE(refresh());
  }
  EXPECT_FALSE(refresh());
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(losses, 1);
  EXPECT_EQ(presenter->guest_output_version(), 1u);
  EXPECT_EQ(rex::test::LogCapture::Get()
                .Find("D3D12 presenter: the device was lost (HRESULT 8007000E)")
                .size(),
            1u);
  rex::test::EndsWithin(std::chrono::seconds(20), "the presenter's end after a failed signal",
                        [&] { presenter.reset(); });
}

// A refresher that ran the presenter's copy and whose signal after it failed (as the renderer's
// frame end reports it): the refresh fails and the device counts as lost, once; no later refresh
// runs its refresher or touches what the copy uses. The end signals once more after the copy:
// when the GPU reaches that signal everything is released; when it does not (the queue holds the
// copy back), the end comes at the fence wait limit and leaves the copy's objects unreleased, so
// that the copy still runs on live objects once the queue lets it go.
TEST(D3D12PresenterTest, ACopyWhoseSignalFailedIsNotTouchedAgain) {
  for (const bool gpu_finishes : {true, false}) {
    SCOPED_TRACE(gpu_finishes ? "the GPU finishes the copy" : "the queue holds the copy back");
    auto provider = D3D12Provider::Create();
    ASSERT_NE(provider, nullptr);
    int losses = 0;
    auto presenter = provider->CreatePresenter([&](bool, bool) { ++losses; });
    int refreshes = 0;
    ASSERT_TRUE(RefreshGrey(*provider, *presenter, refreshes));
    rex::test::LogCapture& log = rex::test::LogCapture::Get();
    log.Clear();
    SetFenceWaitLimitForTesting(std::chrono::milliseconds(200));
    testing::CommandRecorder recorder(*provider);
    std::unique_ptr<testing::RenderTargetView> view;
    QueueGate gate(provider->GetDirectQueue());
    EXPECT_FALSE(presenter->RefreshGuestOutput(8, 8, 8, 8, [&](GuestOutputRefreshContext& base) {
      auto& context = static_cast<D3D12GuestOutputRefreshContext&>(base);
      view = std::make_unique<testing::RenderTargetView>(provider->GetDevice(), context.resource());
      const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
      RecordClear(recorder.list(), context, *view, red);
      if (FAILED(recorder.list()->Close())) return false;
      ID3D12CommandList* lists[] = {recorder.list(), context.readback_list()};
      provider->GetDirectQueue()->ExecuteCommandLists(2, lists);
      context.SetSignalFailed(E_OUTOFMEMORY);
      return false;
    }));
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(log.Find("D3D12 presenter: the device was lost (HRESULT 8007000E)").size(), 1u);
    if (gpu_finishes) gate.Open();
    EXPECT_FALSE(RefreshGrey(*provider, *presenter, refreshes));
    EXPECT_EQ(refreshes, 1) << "a lost device draws nothing";
    EXPECT_EQ(gate.kept(), gpu_finishes ? 0u : 1u) << "nothing more is submitted";
    rex::test::EndsWithin(std::chrono::seconds(20), "the presenter's end after a failed signal",
                          [&] { presenter.reset(); });
    EXPECT_EQ(
        log.Find("D3D12 presenter: the GPU may still run a copy; its objects are not released")
            .size(),
        gpu_finishes ? 0u : 1u);
    gate.Open();
    // The copy and the clear run on objects that still exist; the clear's are freed after them.
    ID3D12Fence* fence = nullptr;
    ASSERT_D3D_OK(provider->GetDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                                     reinterpret_cast<void**>(&fence)));
    ASSERT_D3D_OK(provider->GetDirectQueue()->Signal(fence, 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fence->GetCompletedValue() < 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fence->GetCompletedValue(), 1u) << "the held work ran";
    fence->Release();
  }
}

}  // namespace
}  // namespace rex::ui::d3d12
