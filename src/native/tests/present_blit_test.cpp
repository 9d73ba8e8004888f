// The present blit on the device: the output against a reference computed on the CPU (10-bit
// reduction, the game's gamma ramp), the scratch target across sizes, and the outputs and full
// heaps that leave nothing recorded.
#include "native_renderer/present_blit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "context_test_support.h"
#include "fake_presenter.h"
#include "heap_exhausted.h"
#include "log_capture.h"
#include "native_graphics_system.h"
#include "native_renderer/blit.h"
#include "native_renderer/blit_pso.h"
#include "native_renderer/deferred_release.h"
#include "native_renderer/frame_recording.h"
#include "native_renderer/renderer_settings.h"
#include "rex/ui/d3d12/d3d12_presenter.h"

namespace tw::native {
namespace {

using rex::test::LogCapture;
using rex::ui::d3d12::HeapProperties;
using rex::ui::d3d12::TextureDesc;

// Clamps before scaling, so values outside 0 to 1 saturate as they do in a UNORM target. Halves
// round away from zero: 0.5 at ten bits is 511.5 and becomes 512.
std::uint32_t Unorm(float value, float max) {
  return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * max));
}

// The R10G10B10A2_UNORM word of a colour.
std::uint32_t Word(const float* rgba) {
  // Red sits in the lowest ten bits, then green and blue, with two bits of alpha on top. White
  // with full alpha is 0xFFFFFFFF.
  return Unorm(rgba[0], 1023) | Unorm(rgba[1], 1023) << 10 | Unorm(rgba[2], 1023) << 20 |
         Unorm(rgba[3], 3) << 30;
}

// Channels 0, 1 and 2 are red, green and blue. Alpha has only two bits, so the tests read it with
// a shift by 30 instead.
std::uint32_t Channel(std::uint32_t word, int channel) { return (word >> (10 * channel)) & 0x3FF; }

// lavapipe writes a 10-bit channel as floor(x * 1024) (clamped), not rounded: colours that are
// not multiples of 1/1023 may come out one step lower or higher than the rounded reference.
void ExpectWithinOneStep(const std::vector<std::uint32_t>& words,
                         const std::vector<std::uint32_t>& expected) {
  // Stops here on a size mismatch, as the loop indexes both vectors by the first one's size.
  ASSERT_EQ(words.size(), expected.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(Channel(words[i], channel), Channel(expected[i], channel), 1)
          << "texel " << i << " channel " << channel;
    }
    // Alpha gets no tolerance: with two bits, one step would be a third of the whole range.
    EXPECT_EQ(words[i] >> 30, expected[i] >> 30) << "texel " << i;
  }
}

// A test sets a float source, presents it into an output it created and reads the output's words
// back. The pipelines and the present state live as long as the test, so later presents in it meet
// the scratch target and gamma ramp that earlier ones left, which several tests rely on.
class PresentBlitTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(InitContext(context_));
    // Taken from the heap, as the ramp's view is.
    source_view_ = context_.view_heap.Allocate();
    // The setting outlives the fixture, so its value is kept here and put back in TearDown for the
    // tests that follow.
    ramp_setting_ = GammaRampSetting().load();
  }
  void TearDown() override {
    GammaRampSetting().store(ramp_setting_);
    // Scratch targets replaced by a new size, released while their device still exists.
    DeferredRelease().ReleaseCompleted(~0ull);
    ContextTest::TearDown();
  }

  // The present samples its source filtered. Sources are powers of two wide: lavapipe's filter
  // weights hit a texel centre exactly only where the centre is an exact binary fraction.
  void SetSource(std::uint32_t width, std::uint32_t height, const std::vector<float>& texels) {
    // Replaces the previous source and writes its view into the same descriptor, so source_view_
    // stays valid for all sources of a test.
    source_ = testing::CreateFloatTexture(context_, width, height, texels);
    ASSERT_TRUE(source_);
    testing::CreateView(context_, source_.Get(), source_view_);
  }

  // A presenter's output: a 2D texture in the pixel-shader-resource state.
  ComPtr<ID3D12Resource> CreateOutput(std::uint32_t width, std::uint32_t height,
                                      DXGI_FORMAT format = kPresentFormat) {
    const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    const D3D12_RESOURCE_DESC desc =
        TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, 1, format,
                    D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    ComPtr<ID3D12Resource> output;
    // A failure is recorded but does not end the test; the caller then gets a null output.
    EXPECT_TRUE(SUCCEEDED(context_.device->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr,
        IID_ID3D12Resource, &output)));
    return output;
  }

  // PresentBlit on an open frame, which then runs; `inside` sees the list after the blit.
  bool Present(ID3D12Resource* output, std::uint32_t width, std::uint32_t height,
               const std::function<void()>& inside = {}) {
    // Set inside the callback and returned after the run, so callers learn whether the blit was
    // recorded and can read the output at once.
    bool recorded = false;
    testing::RunOnGpu(context_, [&](ID3D12GraphicsCommandList* list) {
      SetWindowHeaps(context_);
      // PresentBlit records only while a frame is open, so the flag is raised just around the
      // call. It is down again before `inside` runs.
      context_.frame_open = true;
      recorded = PresentBlit(context_, pipelines_, state_, system_.get(), source_view_, output,
                             width, height);
      context_.frame_open = false;
      if (inside) inside();
    });
    return recorded;
  }

  // The 32-bit texels of a 2D texture in the pixel-shader-resource state, rows top down.
  std::vector<std::uint32_t> ReadWords(ID3D12Resource* texture, std::uint32_t width,
                                       std::uint32_t height) {
    const std::vector<std::uint8_t> bytes =
        testing::ReadSubresource(context_, texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    // Expects rows without padding between them, which is what lets the bytes be copied straight
    // into words.
    EXPECT_EQ(bytes.size(), std::size_t{width} * height * 4);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
  }

  // Entry i of the game's gamma table, written through its 30-bit colour register.
  void WriteGammaEntry(std::uint32_t index, std::uint32_t red, std::uint32_t green,
                       std::uint32_t blue) {
    // The index goes first because it selects the entry that the colour write changes. In the
    // colour word red is in the high ten bits and blue in the low ones, the reverse of the
    // output's layout.
    system_->WriteRegister(0x1922, index);
    system_->WriteRegister(0x1925, red << 20 | green << 10 | blue);
  }

  RenderContext context_;
  BlitPipelines pipelines_;
  PresentState state_;
  ComPtr<ID3D12Resource> source_;
  // Allocated once in SetUp, before a test fills the heap, so a source can be set even when no
  // further view can be had.
  std::uint32_t source_view_ = kNoDescriptor;
  bool ramp_setting_ = false;
};

// Texels of the form k / 1023 (and alphas k / 3) survive the reduction to R10G10B10A2 exactly.
std::vector<float> TenBitTexels(std::uint32_t count) {
  // The channels follow different sequences, so swapped channels or texels show: texel 1 is 97,
  // 992 and 5 of 1023 with alpha 1 of 3. Blue grows by 5 per texel and stays within range up to a
  // count of 205.
  std::vector<float> texels;
  for (std::uint32_t i = 0; i < count; ++i) {
    texels.insert(texels.end(),
                  {static_cast<float>(i * 97 % 1024) / 1023.0f,
                   static_cast<float>(1023 - i * 31 % 1024) / 1023.0f,
                   static_cast<float>(i * 5) / 1023.0f, static_cast<float>(i % 4) / 3.0f});
  }
  return texels;
}

std::vector<std::uint32_t> Words(const std::vector<float>& texels) {
  std::vector<std::uint32_t> words;
  // Takes four floats per texel, so the vector's size must be a multiple of four.
  for (std::size_t i = 0; i < texels.size(); i += 4) words.push_back(Word(&texels[i]));
  return words;
}

// The table's colours have red in bits 20 to 29 and the texture has it in bits 0 to 9, so red and
// blue change places while green stays. Alpha is set to 3, which gives the 0xC0000000 in each
// result.
TEST(GammaRampTexelTest, MovesRedToTheLowBitsAndSetsAlpha) {
  EXPECT_EQ(GammaRampTexel(0x3FF00000), 0xC00003FFu);
  EXPECT_EQ(GammaRampTexel(0x000FFC00), 0xC00FFC00u);
  EXPECT_EQ(GammaRampTexel(0x000003FF), 0xFFF00000u);
  EXPECT_EQ(GammaRampTexel(0xC0000000), 0xC0000000u) << "bits 30 and 31 are not the table's";
  EXPECT_EQ(GammaRampTexel(100u << 20 | 200u << 10 | 300u),
            0xC0000000u | 300u << 20 | 200u << 10 | 100u);
}

TEST_F(PresentBlitTest, AFrontBufferOfThePresentSizeArrivesReducedToTenBits) {
  std::vector<float> texels = TenBitTexels(8);
  // Unorm clamps in the same way, so the reference expects 1023 for this red and 0 for the green
  // below.
  texels[0] = 1.5f;  // saturated by the output format
  texels[1] = -0.25f;
  SetSource(4, 2, texels);
  ComPtr<ID3D12Resource> output = CreateOutput(4, 2);
  ASSERT_TRUE(Present(output.Get(), 4, 2));
  EXPECT_EQ(ReadWords(output.Get(), 4, 2), Words(texels));
  // The state is tracked between presents: the next one has to start its barrier from the state
  // this one left.
  EXPECT_EQ(state_.scratch_state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  EXPECT_EQ(state_.gamma_ramp, nullptr) << "the ramp is off";

  ASSERT_TRUE(Present(output.Get(), 4, 2)) << "a second present of the same size";
  EXPECT_EQ(ReadWords(output.Get(), 4, 2), Words(texels));

  // With the source's size known and equal to the present's, it is read texel for texel instead of
  // filtered. The picture must come out the same.
  state_.source_width = 4;
  state_.source_height = 2;
  ASSERT_TRUE(Present(output.Get(), 4, 2)) << "a source known to be of the present's size";
  EXPECT_EQ(ReadWords(output.Get(), 4, 2), Words(texels));
}

TEST_F(PresentBlitTest, TheGamesGammaRampAppliesOnceItChangedTheTable) {
  GammaRampSetting().store(true);
  // Inputs: 0.5 (halfway between entries 127 and 128), 8-bit values, 1 and beyond, below 0.
  const std::vector<float> inputs = {0.5f, 64 / 255.0f, 200 / 255.0f, 1.0f,
                                     1.5f, -0.25f,      0.0f,         0.3f};
  std::vector<float> texels;
  for (float input : inputs) texels.insert(texels.end(), {input, input, input, 1.0f});
  SetSource(8, 1, texels);
  ComPtr<ID3D12Resource> output = CreateOutput(8, 1);

  // The setting is already on, so only the untouched table keeps the ramp from being applied here.
  ASSERT_TRUE(Present(output.Get(), 8, 1));
  {
    SCOPED_TRACE("a table the game never changed is not applied");
    ExpectWithinOneStep(ReadWords(output.Get(), 8, 1), Words(texels));
  }
  EXPECT_EQ(state_.gamma_ramp, nullptr);

  // One curve rises, one falls and one is quadratic, so a mixed-up channel or a wrong entry gives
  // a different value. All stay within ten bits: the largest are 1020, 1023 and 1016.
  auto red = [](std::uint32_t i) { return 4 * i; };
  auto green = [](std::uint32_t i) { return 1023 - 4 * i; };
  auto blue = [](std::uint32_t i) { return i * i / 64; };
  for (std::uint32_t i = 0; i < 256; ++i) WriteGammaEntry(i, red(i), green(i), blue(i));
  ASSERT_TRUE(Present(output.Get(), 8, 1));
  const std::uint32_t view = state_.gamma_ramp_view;
  EXPECT_NE(view, kNoDescriptor);
  const std::function<std::uint32_t(std::uint32_t)> ramps[] = {red, green, blue};
  auto expect_ramp = [&](const std::vector<std::uint32_t>& words) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // The reference interpolates between neighbouring entries. Input 0.3 lands at 76.5, so red
      // lies halfway between 304 and 308, at 306. Input 1 lands on entry 255, where the upper
      // neighbour is held at 255 too.
      const float x = std::clamp(inputs[i], 0.0f, 1.0f) * 255.0f;
      const auto low = static_cast<std::uint32_t>(std::floor(x));
      const std::uint32_t high = std::min(low + 1, 255u);
      for (int channel = 0; channel < 3; ++channel) {
        const float expected = static_cast<float>(ramps[channel](low)) +
                               (x - low) * (static_cast<float>(ramps[channel](high)) -
                                            static_cast<float>(ramps[channel](low)));
        EXPECT_EQ(Channel(words[i], channel), std::lround(expected))
            << "input " << inputs[i] << " channel " << channel;
      }
      EXPECT_EQ(words[i] >> 30, 3u) << "alpha is left alone";
    }
  };
  const std::vector<std::uint32_t> words = ReadWords(output.Get(), 8, 1);
  expect_ramp(words);
  EXPECT_EQ(Channel(words[0], 0), 510u) << "0.5 lies halfway between 508 and 512";

  // Starts at 1 so that the 0 expected below can only come from the callback, which reads the ring
  // after the blit was recorded.
  std::uint64_t ring_used = 1;
  ASSERT_TRUE(Present(output.Get(), 8, 1, [&] { ring_used = CurrentUploadRing(context_).offset; }));
  EXPECT_EQ(ring_used, 0u) << "an unchanged table is not uploaded again";
  expect_ramp(ReadWords(output.Get(), 8, 1));

  WriteGammaEntry(255, 0, 0, 0);
  ASSERT_TRUE(Present(output.Get(), 8, 1));
  // Texel 3 has the input 1.0 and so reads entry 255 alone. The mask drops alpha, which the ramp
  // does not change.
  EXPECT_EQ(ReadWords(output.Get(), 8, 1)[3] & 0x3FFFFFFF, 0u) << "the changed entry 255";
  // A changed table is uploaded into the existing ramp and takes no new descriptor.
  EXPECT_EQ(state_.gamma_ramp_view, view) << "the same ramp";

  GammaRampSetting().store(false);
  ASSERT_TRUE(Present(output.Get(), 8, 1));
  SCOPED_TRACE("the setting turned off");
  // The table is still changed, so this shows that the setting alone decides. The inputs are not
  // all multiples of 1/1023, hence the tolerance.
  ExpectWithinOneStep(ReadWords(output.Get(), 8, 1), Words(texels));
}

TEST_F(PresentBlitTest, AnIdentityRampLeavesEightBitInputsAsThePresenterShowsThem) {
  GammaRampSetting().store(true);
  // The identity table, changed once so that the game counts as having written it.
  WriteGammaEntry(0, 1, 1, 1);
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The division rounds down by less than one ten-bit step, about a quarter of an eight-bit
    // step, so the way back still reaches the same value: 100 becomes 401, and 401 * 255 / 1023 is
    // 99.96, which rounds to 100.
    const std::uint32_t v = i * 1023 / 255;
    WriteGammaEntry(i, v, v, v);
  }
  std::vector<float> texels;
  // One texel for each eight-bit value, which puts every input exactly on a table entry.
  for (std::uint32_t k = 0; k < 256; ++k) {
    const float v = static_cast<float>(k) / 255.0f;
    texels.insert(texels.end(), {v, v, v, 1.0f});
  }
  SetSource(256, 1, texels);
  ComPtr<ID3D12Resource> output = CreateOutput(256, 1);
  // Filtered, then read texel for texel from a source known to be of the present's size.
  for (const std::uint32_t source_width : {0u, 256u}) {
    SCOPED_TRACE(source_width);
    // A zero size means that the source's size is not known, which selects the filtered path.
    state_.source_width = source_width;
    state_.source_height = source_width == 0 ? 0 : 1;
    ASSERT_TRUE(Present(output.Get(), 256, 1));
    // Without a ramp the picture could pass as well, so this makes sure that one was really in
    // use.
    ASSERT_NE(state_.gamma_ramp, nullptr);
    const std::vector<std::uint32_t> words = ReadWords(output.Get(), 256, 1);
    for (std::uint32_t k = 0; k < 256; ++k) {
      std::uint8_t rgba[4];
      // Goes through the presenter's own conversion, as the claim is about the eight-bit picture
      // that is finally shown.
      rex::ui::d3d12::R10G10B10A2ToRgba8(words[k], rgba);
      EXPECT_EQ(rgba[0], k);
      EXPECT_EQ(rgba[1], k);
      EXPECT_EQ(rgba[2], k);
    }
  }
}

TEST_F(PresentBlitTest, ANewSizeReplacesTheScratchOnceAndKeepsItsView) {
  std::vector<float> small = TenBitTexels(2);
  SetSource(2, 1, small);
  ComPtr<ID3D12Resource> small_output = CreateOutput(2, 1);
  ASSERT_TRUE(Present(small_output.Get(), 2, 1));
  ID3D12Resource* first = state_.scratch.Get();
  const std::uint32_t view = state_.scratch_view;
  // Counted after the first present, so that only what the change of size adds is measured.
  const std::size_t waiting = DeferredRelease().Waiting();

  const std::vector<float> large = TenBitTexels(16);
  SetSource(4, 4, large);
  ComPtr<ID3D12Resource> large_output = CreateOutput(4, 4);
  ASSERT_TRUE(Present(large_output.Get(), 4, 4));
  EXPECT_EQ(ReadWords(large_output.Get(), 4, 4), Words(large));
  ID3D12Resource* second = state_.scratch.Get();
  // Comparing addresses is sound here because the old scratch still waits in the deferred release,
  // so its address cannot have been given to the new one.
  EXPECT_NE(second, first);
  // The new target's view is written into the old descriptor, so changes of size do not use up the
  // heap.
  EXPECT_EQ(state_.scratch_view, view);
  EXPECT_EQ(DeferredRelease().Waiting(), waiting + 1) << "the old scratch waits for the fence";

  ASSERT_TRUE(Present(large_output.Get(), 4, 4));
  EXPECT_EQ(state_.scratch.Get(), second) << "the same size keeps it";
  EXPECT_EQ(DeferredRelease().Waiting(), waiting + 1);
}

TEST_F(PresentBlitTest, AnOutputOfAnotherSizeOrFormatGetsNothing) {
  const std::vector<float> texels = TenBitTexels(8);
  SetSource(4, 2, texels);
  ComPtr<ID3D12Resource> output = CreateOutput(4, 2);
  // A good present first: it leaves a 4 x 2 scratch and a known picture, against which the refused
  // presents below are checked.
  ASSERT_TRUE(Present(output.Get(), 4, 2));
  // Has the right size and also 32 bits per texel, so the format is the only reason to refuse it.
  ComPtr<ID3D12Resource> rgba8 = CreateOutput(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM);

  LogCapture& log = LogCapture::Get();
  log.Clear();
  const struct {
    const char* what;
    ID3D12Resource* output;
    std::uint32_t width, height;
  } cases[] = {
      {"wider than the output", output.Get(), 5, 2},
      {"shorter than the output", output.Get(), 4, 1},
      {"another format", rgba8.Get(), 4, 2},
      {"no output", nullptr, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Present(c.output, c.width, c.height));
    EXPECT_EQ(state_.scratch_width, 4u) << "no scratch of that size";
    EXPECT_EQ(ReadWords(output.Get(), 4, 2), Words(texels)) << "the output is untouched";
  }
  // Three lines for four cases: without an output there is no size or format to report.
  EXPECT_EQ(log.Find("Native renderer: the presenter's output is ").size(), 3u);
  EXPECT_TRUE(
      log.Contains("Native renderer: the presenter's output is 4x2 format 24, not the 5x2 "
                   "present in format 24: not presented"));

  // Calls PresentBlit directly because the Present helper would open the frame. The output and
  // size are the ones that worked above.
  testing::RunOnGpu(context_, [&](ID3D12GraphicsCommandList*) {
    EXPECT_FALSE(
        PresentBlit(context_, pipelines_, state_, system_.get(), source_view_, output.Get(), 4, 2))
        << "no frame open";
  });
}

TEST_F(PresentBlitTest, AFullTargetViewHeapLeavesNoScratchBehindAndTheNextPresentTriesAgain) {
  const std::vector<float> texels = TenBitTexels(2);
  SetSource(2, 1, texels);
  ComPtr<ID3D12Resource> output = CreateOutput(2, 1);
  // Filled before the first present, so the scratch target cannot get its view.
  testing::HeapExhausted full(context_.rtv_heap);
  LogCapture::Get().Clear();
  EXPECT_FALSE(Present(output.Get(), 2, 1));
  // If the texture stayed without its view, the next present of this size could take it for a
  // finished scratch.
  EXPECT_EQ(state_.scratch, nullptr) << "no scratch without a view";
  EXPECT_TRUE(LogCapture::Get().Contains("render target view"));

  // Frees a single descriptor; that the scratch then gets this very one shows that the failed
  // attempt kept nothing.
  const std::uint32_t freed = full.FreeLast();
  ASSERT_TRUE(Present(output.Get(), 2, 1));
  EXPECT_EQ(state_.scratch_view, freed);
  EXPECT_EQ(ReadWords(output.Get(), 2, 1), Words(texels));
}

TEST_F(PresentBlitTest, WithoutARampViewThePresentRunsWithoutTheRamp) {
  GammaRampSetting().store(true);
  // Entry 0 turns white while the source is black, so the output tells at once whether the ramp
  // was applied: black without it, white with it.
  WriteGammaEntry(0, 1023, 1023, 1023);
  const std::vector<float> texels = {0.0f, 0.0f, 0.0f, 1.0f};
  SetSource(1, 1, texels);
  ComPtr<ID3D12Resource> output = CreateOutput(1, 1);
  // The source's view was allocated in SetUp, so the ramp's view is the one that finds no room.
  testing::HeapExhausted full(context_.view_heap);
  LogCapture::Get().Clear();
  // Unlike a missing target view, a missing ramp view does not stop the present; the picture
  // arrives uncorrected.
  ASSERT_TRUE(Present(output.Get(), 1, 1));
  EXPECT_EQ(ReadWords(output.Get(), 1, 1), Words(texels));
  EXPECT_EQ(state_.gamma_ramp, nullptr) << "the ramp texture is dropped";
  EXPECT_TRUE(LogCapture::Get().Contains("shader view"));

  // The table is not written again in between, so the present has to retry the ramp by itself and
  // not wait for another change.
  full.FreeLast();
  ASSERT_TRUE(Present(output.Get(), 1, 1));
  EXPECT_EQ(ReadWords(output.Get(), 1, 1)[0], 0xFFFFFFFFu) << "entry 0 is now white";
}

}  // namespace
}  // namespace tw::native

namespace tw::native {
namespace {

// The renderer's refresh through the real presenter, on the process's context: a frame is open,
// the present records its blit and submits, and the presenter's picture is the front buffer; a
// refresh that records nothing leaves the picture to the placeholder.
TEST(PresentFromRendererTest, OnlyARecordedBlitCountsAsPresented) {
  // The process's context is made by whichever test of the run comes first, on that test's
  // device: the presenter works on the context's device and queue.
  {
    testing::CountingPresenter* counting = nullptr;
    // The maker lasts only to the end of this block, while the context it sets up is used through
    // the rest of the test.
    NativeGraphicsSystem maker([&] { return testing::CountingProvider::Create(&counting); });
    ASSERT_EQ(maker.SetupPresentation(nullptr), 0u);
    ASSERT_TRUE(InitContext());
  }
  RenderContext& context = Context();
  // A second system whose provider is built on the context, so the renderer's commands and the
  // presenter's resources belong to one device.
  NativeGraphicsSystem system([&] { return testing::ContextProvider::Create(context); });
  ASSERT_EQ(system.SetupPresentation(nullptr), 0u);
  rex::ui::Presenter* presenter = system.GetPresenter();
  const std::vector<float> texels = TenBitTexels(32);
  ComPtr<ID3D12Resource> front = testing::CreateFloatTexture(context, 8, 4, texels);
  const std::uint32_t view = context.view_heap.Allocate();
  testing::CreateView(context, front.Get(), view);

  {
    RecordScope scope("OnSwap");
    // PresentFromRenderer needs an open frame to record into, and it submits that frame itself, as
    // the check after it shows.
    ASSERT_TRUE(BeginFrame());
    system.PresentFromRenderer(view, 8, 4);
    EXPECT_FALSE(context.frame_open) << "the refresh submitted the frame";
  }
  ASSERT_EQ(presenter->guest_output_version(), 1u);
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels = presenter->CopyGuestOutput(width, height);
  ASSERT_EQ(width, 8u);
  ASSERT_EQ(height, 4u);
  const std::vector<std::uint32_t> words = Words(texels);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::uint8_t rgba[4];
    // The expected words take the same conversion to eight bits as the picture, so the comparison
    // can be exact.
    rex::ui::d3d12::R10G10B10A2ToRgba8(words[i], rgba);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + i * 4, pixels.begin() + i * 4 + 4),
              std::vector<std::uint8_t>(rgba, rgba + 4))
        << "pixel " << i;
  }
  // The swap's end publishes a placeholder only if the renderer presented nothing, so the version
  // must stay at 1.
  system.OnSwapDone(0);
  EXPECT_EQ(presenter->guest_output_version(), 1u) << "no placeholder after the renderer's picture";

  {
    RecordScope scope("OnSwap");
    system.PresentFromRenderer(view, 8, 4);  // no frame open: nothing is recorded
  }
  // Nothing was recorded, so no new version may appear, though the output still holds the earlier
  // picture.
  EXPECT_EQ(presenter->guest_output_version(), 1u) << "the presenter keeps no stale picture";
  system.OnSwapDone(0);
  ASSERT_EQ(presenter->guest_output_version(), 2u) << "the placeholder shows instead";
  pixels = presenter->CopyGuestOutput(width, height);
  // The width tells the two pictures apart: the renderer's was 8 wide.
  EXPECT_EQ(width, 1280u);
}

}  // namespace
}  // namespace tw::native
