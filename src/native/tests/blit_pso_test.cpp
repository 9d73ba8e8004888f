// BlitPso on the device: its pipelines by target format, and its blits against a reference
// computed on the CPU (the 7e3 rounding over every binade, nearest-texel scaling).
#include "native_renderer/blit_pso.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command_list_hook.h"
#include "context_test_support.h"
#include "device_fault.h"
#include "log_capture.h"
#include "native_renderer/blit.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/present_blit.h"
#include "native_renderer/renderer_counters.h"
#include "native_renderer/renderer_settings.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using testing::FloatTarget;

// Draws blits into small float targets on the device and compares the texels read back with values
// worked out in C++. The fixture keeps its own context and pipeline cache: SetSource fills a
// texture and writes its view, then Blit records one draw into a new target and returns four
// floats per pixel. SetSource has to run before a Blit that samples the default view index. To7e3
// is the reference for the rounding mode, and is itself held to written-out values. Other tests
// cover unusable source views, failed pipeline creation, the debug marker and the binding state
// left after a blit.
constexpr DXGI_FORMAT kFloatFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;

class BlitPsoTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(InitContext(context_));
  }

  // The source at view index 4 (after the default views).
  void SetSource(std::uint32_t width, std::uint32_t height, const std::vector<float>& texels) {
    // The member has to hold the texture until the draw has run, because a D3D12 descriptor keeps
    // no reference to its resource. A second call replaces both the texture and the view at the
    // same index.
    source_ = testing::CreateFloatTexture(context_, width, height, texels);
    ASSERT_TRUE(source_);
    testing::CreateView(context_, source_.Get(), kSourceView);
  }

  // BlitPso into a float target of the size, as a frame records it.
  std::vector<float> Blit(std::uint32_t mode, std::uint32_t width, std::uint32_t height,
                          std::uint32_t source_view = kSourceView) {
    FloatTarget target = testing::CreateFloatTarget(context_, width, height);
    testing::RunOnGpu(context_, [&](ID3D12GraphicsCommandList* list) {
      // Descriptor tables refer to the heaps bound on the list, so these are set before the blit
      // is recorded.
      SetWindowHeaps(context_);
      BlitPso(context_, pipelines_, kNoDescriptor, source_view, target.view, kFloatFormat, width,
              height, mode);
    });
    return testing::ReadFloatTarget(context_, target);
  }

  static constexpr std::uint32_t kSourceView = 4;
  RenderContext context_;
  // Empty at the start of each test, since GoogleTest builds a new fixture object per test.
  // Declared after context_, so it is destroyed before it.
  BlitPipelines pipelines_;
  ComPtr<ID3D12Resource> source_;
};

// The step depends on the binade: 3.3 lies in [2, 4), where it is 2^-6, so 211.2 steps round to
// 211, which is 3.296875. Inputs above the range, infinity included, end at 31.875 (255 steps of
// 2^-3); negative ones and NaN end at 0.
TEST(To7e3Test, RoundsAsTheBlitDoes) {
  const struct {
    float value;
    float rounded;
  } cases[] = {
      {0.05f, 0.0498046875f},
      {0.1f, 0.099609375f},
      {0.125f, 0.125f},
      {0.2f, 0.2001953125f},
      {3.3f, 3.296875f},
      {40.0f, 31.875f},
      {-2.0f, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {std::numeric_limits<float>::infinity(), 31.875f},
      {31.9f, 31.875f},
      {2.5f / 1024, 2.0f / 1024},  // ties go to the even step
      {3.5f / 1024, 4.0f / 1024},
      {0.2490234375f, 0.2490234375f},  // below 0.25 the step is 2^-10 (2^-9 would give 0.25)
      {0.2509765625f, 0.25f},          // from 0.25 on it is 2^-9: a tie, to even
      {0.3f, 0.30078125f},
      {16.0625f, 16.0f},  // 2^-3 from 16: a tie, to even
      {16.1875f, 16.25f},
  };
  for (const auto& c : cases) EXPECT_EQ(To7e3(c.value), c.rounded) << c.value;
}

TEST_F(BlitPsoTest, ModeOneMatchesTheCpuRoundingOverEveryBinade) {
  // Each binade from 2^-10 to 16: its edges, the value just below each, a tie and points within.
  std::vector<float> values = {0.0f, -1.0f, 31.875f, 31.9f, 100.0f};
  for (int e = -10; e <= 4; ++e) {
    // For e = 4 the edge is 16 and the step 0.125, so low + 0.5 * step is 16.0625, a tie. Below
    // 0.125 the format's own step stays at 2^-10, so there the same sums are merely points inside
    // the binade.
    const float low = std::ldexp(1.0f, e);
    const float step = std::ldexp(1.0f, e - 7);
    // The float just below an edge has to round up onto it, across the change of step.
    for (float value : {low, std::nextafter(low, 0.0f), low + 0.5f * step, low + 1.5f * step,
                        low * 1.3f, low * 1.7f, low * 1.99f, 0.7f * step}) {
      values.push_back(value);
    }
  }
  // 5 values and 15 binades of 8 make 125; padding brings them to the 128 texels of the source. A
  // list grown past 128 would be cut here without notice.
  values.resize(128, 0.5f);
  std::vector<float> texels;
  // Green lands on other mantissas than red, and blue tests the clamp of negative values. An alpha
  // of 2 would come back as 1 if it were saturated.
  for (float value : values) texels.insert(texels.end(), {value, value * 0.75f, -value, 2.0f});
  SetSource(128, 1, texels);
  // Source and target have the same size, so each pixel takes its own texel and the rounding is
  // the only change.
  const std::vector<float> out = Blit(kBlitTo7e3 | kBlitNearest, 128, 1);
  ASSERT_EQ(out.size(), texels.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "value " << values[i]);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(out[i * 4 + channel], To7e3(texels[i * 4 + channel])) << "channel " << channel;
    }
    EXPECT_EQ(out[i * 4 + 3], 2.0f) << "alpha is left alone";
  }
}

TEST_F(BlitPsoTest, NearestModeScalesByTakingTheTexelUnderEachPixelCentre) {
  const std::uint32_t width = 5, height = 3;
  std::vector<float> texels;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    // The offsets of 100 per channel make all 60 floats distinct, so a wrong row, column or
    // channel cannot pass by chance.
    const float value = static_cast<float>(i);
    texels.insert(texels.end(), {value, value + 100, value + 200, value + 300});
  }
  SetSource(width, height, texels);
  // In order: a whole factor of 3, an uneven enlargement, the same size, and a reduction that
  // skips texels.
  const struct { std::uint32_t width, height; } sizes[] = {{15, 9}, {13, 8}, {5, 3}, {2, 2}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    const std::vector<float> out = Blit(kBlitNearest, size.width, size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      for (std::uint32_t x = 0; x < size.width; ++x) {
        // For a target 2 wide, pixel 1 has its centre at 1.5 / 2 * 5 = 3.75, so it takes column 3.
        // The clamp keeps the index in range should the product round up to the width.
        const auto column = std::min<std::uint32_t>(
            static_cast<std::uint32_t>((x + 0.5) / size.width * width), width - 1);
        const auto row = std::min<std::uint32_t>(
            static_cast<std::uint32_t>((y + 0.5) / size.height * height), height - 1);
        for (int channel = 0; channel < 4; ++channel) {
          ASSERT_EQ(out[(y * size.width + x) * 4 + channel],
                    texels[(row * width + column) * 4 + channel])
              << "pixel " << x << ", " << y;
        }
      }
    }
  }
}

// A source index that holds no live 2D view is read as the null view, counted and warned about.
TEST_F(BlitPsoTest, ASourceThatIsNoLive2DViewIsReadAsTheNullView) {
  // The texel has no zero channel, so the zeros expected below cannot have come from this source.
  SetSource(1, 1, {0.25f, 0.5f, 0.75f, 1.0f});
  const struct {
    const char* name;
    std::uint32_t view;
  } cases[] = {
      {"no view", kNoDescriptor},
      {"a view past the heap", kViewHeapSize},
      {"a view never written", 9000},
      {"a 3D view", context_.null_3d_view},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture::Get().Clear();
    // The counter runs on between cases, so the check is on its increase.
    const std::uint32_t missing = WindowCounters().missing_views.load();
    EXPECT_EQ(Blit(0, 1, 1, c.view), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(WindowCounters().missing_views.load(), missing + 1);
    EXPECT_TRUE(LogCapture::Get().Contains(
        fmt::format("Native renderer: blit source view {} is not a live 2D view", c.view)));
  }
  EXPECT_EQ(Blit(0, 1, 1), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f})) << "a live source";
}

TEST_F(BlitPsoTest, OnePipelinePerTargetFormatAndAFailedOneIsTriedAgain) {
  ID3D12PipelineState* first = pipelines_.Get(context_, kFloatFormat);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pipelines_.Get(context_, kFloatFormat), first);
  EXPECT_NE(pipelines_.Get(context_, kPresentFormat), nullptr);
  EXPECT_EQ(pipelines_.size(), 2u);

  LogCapture& log = LogCapture::Get();
  log.Clear();
  SetSource(1, 1, {0.25f, 0.5f, 0.75f, 1.0f});
  {
    // pipelines_ already holds this format and would not reach the device again, so the failure
    // needs an empty cache.
    BlitPipelines fresh;
    testing::DeviceFault fault(device(), &ID3D12Device::CreateGraphicsPipelineState, 1);
    FloatTarget target = testing::CreateFloatTarget(context_, 1, 1);
    testing::RunOnGpu(context_, [&](ID3D12GraphicsCommandList* list) {
      // 9 occurs nowhere in the source, so a target still full of it proves that no draw touched
      // it.
      const float clear[4] = {9, 9, 9, 9};
      list->ClearRenderTargetView(target.view, clear, 0, nullptr);
      SetWindowHeaps(context_);
      BlitPso(context_, fresh, kNoDescriptor, kSourceView, target.view, kFloatFormat, 1, 1, 0);
    });
    EXPECT_EQ(testing::ReadFloatTarget(context_, target), (std::vector<float>{9, 9, 9, 9}))
        << "nothing drawn";
    // A failure leaves no entry behind; a stored null would stop the next Get from trying again.
    EXPECT_EQ(fresh.size(), 0u);
    EXPECT_EQ(log.Find("Native renderer: blit PSO for format 2 failed").size(), 1u);
    EXPECT_NE(fresh.Get(context_, kFloatFormat), nullptr) << "the next call makes it";
  }
}

TEST_F(BlitPsoTest, WithMarkersOnTheBlitNamesItselfOnTheFrameList) {
  // The BlitPso overload used below takes no context, so this test sets up the shared one that
  // Context() returns instead of context_.
  ASSERT_TRUE(InitContext());
  RenderContext& context = Context();
  ComPtr<ID3D12Resource> source = testing::CreateFloatTexture(context, 1, 1, {1, 2, 3, 4});
  testing::CreateView(context, source.Get(), kSourceView);
  FloatTarget target = testing::CreateFloatTarget(context, 2, 1);
  GpuMarkersSetting().store(true);
  std::vector<std::u16string> markers;
  testing::RunOnGpu(context, [&](ID3D12GraphicsCommandList* list) {
    SetWindowHeaps(context);
    context.frame_open = true;
    testing::CommandListHook hook(
        list, &ID3D12GraphicsCommandList::SetMarker, [&](UINT, const void* data, UINT size) {
          // The size is in bytes and counts the terminator: the 42 characters expected below
          // arrive as 86 bytes, and 86 / 2 - 1 = 42.
          markers.emplace_back(static_cast<const char16_t*>(data), size / sizeof(char16_t) - 1);
        });
    BlitPso(kSourceView, target.view, kFloatFormat, 2, 1, kBlitNearest);
    context.frame_open = false;
  });
  // The setting outlives this test, so it is switched off again before the checks.
  GpuMarkersSetting().store(false);
  // Mode 8 is the kBlitNearest passed above, and format 2 is the DXGI number of kFloatFormat.
  EXPECT_EQ(markers, std::vector<std::u16string>{u"blit mode 8 src srv 4 lut srv -1 2x1 fmt 2"})
      << "no gamma ramp view yet";
  EXPECT_EQ(testing::ReadFloatTarget(context, target),
            (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST_F(BlitPsoTest, TheNextDrawBindsItsTargetsPipelineAndRootSignatureAgain) {
  SetSource(1, 1, {0.25f, 0.5f, 0.75f, 1.0f});
  BindingState& bindings = Bindings();
  // State as an earlier draw would leave it. The blit puts its own target, pipeline and root
  // signature on the same list, so a later draw that trusted these fields would skip binding what
  // it needs.
  bindings.targets_valid = true;
  bindings.pipeline = pipelines_.Get(context_, kPresentFormat);
  bindings.root_signature_bound = true;
  EXPECT_EQ(Blit(0, 1, 1), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_FALSE(bindings.targets_valid);
  EXPECT_EQ(bindings.pipeline, nullptr);
  EXPECT_FALSE(bindings.root_signature_bound);
}

}  // namespace
}  // namespace tw::native
