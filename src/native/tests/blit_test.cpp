// The blit shaders and root signature that CompileBlit makes, drawn on the device in each mode.
#include "native_renderer/blit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "context_test_support.h"

namespace tw::native {
namespace {

using testing::ContextTest;
using testing::FloatTarget;

// Draws the blit shaders with pipelines built by the tests and checks the colours each mode
// returns. SetSource and, where needed, SetGammaRamp write views into the context's view heap;
// Blit copies them to the first two slots of the shader-visible heap, sets the root arguments,
// draws one triangle and reads the float target back. The source has to be set before a Blit, and
// the ramp before a mode that uses it. The general shader's modes are held to computed values
// first; the specialised shaders are then compared with it or with the filtered ones.
class BlitTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_TRUE(InitContext(context_));
    // Holds the general pixel shader, which takes its mode from a root constant, so one pipeline
    // serves the modes. Blit falls back on it when no other pipeline is passed.
    pipeline_ = testing::CreateFullTargetPipeline(context_, context_.blit_root_signature.Get(),
                                                  context_.blit_vertex_shader.Get(),
                                                  context_.blit_pixel_shader.Get());
    ASSERT_TRUE(pipeline_);
  }

  // A source texture at view index 4 (after the default views).
  void SetSource(std::uint32_t width, std::uint32_t height, const std::vector<float>& texels) {
    source_ = testing::CreateFloatTexture(context_, width, height, texels);
    ASSERT_TRUE(source_);
    testing::CreateView(context_, source_.Get(), kSourceView);
  }
  // The gamma ramp at view index 5: entry i is ramp(i) in each of red, green and blue.
  template <typename Ramp>
  void SetGammaRamp(Ramp ramp) {
    std::vector<float> texels;
    for (int i = 0; i < 256; ++i) {
      // The tuple gives red, green and blue their own curves, so a mixed-up channel shows. Alpha
      // is a constant 1, and the ramp test checks that it does not replace the source's.
      const auto [r, g, b] = ramp(i);
      texels.insert(texels.end(), {r, g, b, 1.0f});
    }
    ramp_ = testing::CreateFloatTexture(context_, 256, 1, texels);
    ASSERT_TRUE(ramp_);
    testing::CreateView(context_, ramp_.Get(), kRampView);
  }

  std::vector<float> Blit(std::uint32_t mode, std::uint32_t width, std::uint32_t height) {
    // With the general shader, which is the reference the specialised ones are compared with.
    return Blit(mode, width, height, pipeline_.Get());
  }
  std::vector<float> Blit(std::uint32_t mode, std::uint32_t width, std::uint32_t height,
                          ID3D12PipelineState* pipeline) {
    FloatTarget target = testing::CreateFloatTarget(context_, width, height);
    // The source and the ramp, as the first two descriptors of the shader-visible heap.
    WindowHeap& window = context_.windows.views;
    // Without a ramp the second slot repeats the source, so the ramp's table still points at a
    // descriptor that has been written.
    const std::uint32_t views[] = {kSourceView, ramp_ ? kRampView : kSourceView};
    for (std::uint32_t i = 0; i < 2; ++i) {
      // The copy is done by the CPU at once, not by the command list, so it has to precede the
      // list's execution. Later calls overwrite the same two slots.
      context_.device->CopyDescriptorsSimple(1, {window.cpu_start.ptr + i * window.increment},
                                             context_.view_heap.CpuHandle(views[i]),
                                             D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    }
    testing::RunOnGpu(context_, [&](ID3D12GraphicsCommandList* list) {
      SetWindowHeaps(context_);
      // Comes before the root arguments: setting a different root signature makes earlier
      // arguments stale.
      list->SetGraphicsRootSignature(context_.blit_root_signature.Get());
      list->SetGraphicsRootDescriptorTable(kBlitSourceParameter, window.gpu_start);
      list->SetGraphicsRoot32BitConstant(kBlitModeParameter, mode, 0);
      // A table handle is a plain address, so the second slot lies one descriptor increment after
      // the first.
      list->SetGraphicsRootDescriptorTable(kBlitGammaRampParameter,
                                           {window.gpu_start.ptr + window.increment});
      list->SetPipelineState(pipeline);
      testing::BindTarget(list, target);
      // Three vertices make one triangle that has to cover the whole target; the exact comparisons
      // would show a pixel it missed.
      list->DrawInstanced(3, 1, 0, 0);
    });
    return testing::ReadFloatTarget(context_, target);
  }

  static constexpr std::uint32_t kSourceView = 4;
  static constexpr std::uint32_t kRampView = 5;
  RenderContext context_;
  ComPtr<ID3D12PipelineState> pipeline_;
  ComPtr<ID3D12Resource> source_;
  // Null until SetGammaRamp has run, which is how Blit knows whether there is a ramp view to bind.
  ComPtr<ID3D12Resource> ramp_;
};

std::vector<float> Grey(const std::vector<float>& values, float alpha) {
  std::vector<float> texels;
  for (float value : values) texels.insert(texels.end(), {value, value, value, alpha});
  return texels;
}

TEST_F(BlitTest, ModeZeroCopiesASourceOfTheTargetsSizeUnchanged) {
  // Negative values and values far above 1 show that nothing is clamped. Mode 0 filters, yet at
  // equal sizes a pixel centre falls on a texel centre, so the copy is exact.
  const std::vector<float> texels = {0.1f, 0.2f, 0.3f, 0.4f, 5.0f,  -6.0f, 7.0f, 8.0f,
                                     0.9f, 1.0f, 1.1f, 1.2f, 1.3f,  1.4f,  1.5f, 1.6f,
                                     17.f, 18.f, 19.f, 20.f, -0.5f, 0.0f,  2.0f, 3.0f};
  SetSource(3, 2, texels);
  EXPECT_EQ(Blit(0, 3, 2), texels);
}

// Two steps serve as examples: 0.3 lies in [0.25, 0.5), where the step is 2^-9, so 153.6 steps
// round to 154, which is 0.30078125. 17 is a multiple of the 2^-3 step used from 16 on and stays
// as it is.
TEST_F(BlitTest, ColoursRoundToTheConsolesSevenEThreePrecision) {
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
      {-1.0f, 0.0f},
      {31.875f, 31.875f},
      {17.0f, 17.0f},
      {2.5f / 1024, 2.0f / 1024},  // a tie goes to the even step
      {3.5f / 1024, 4.0f / 1024},
      {0.3f, 0.30078125f},
  };
  std::vector<float> values;
  std::vector<float> expected;
  for (const auto& c : cases) {
    values.push_back(c.value);
    expected.push_back(c.rounded);
  }
  const auto width = static_cast<std::uint32_t>(values.size());
  // Alpha is 1.5 so that the two blits below differ: the first has to keep it, the second has to
  // bring it down to 1.
  SetSource(width, 1, Grey(values, 1.5f));
  EXPECT_EQ(Blit(kBlitTo7e3 | kBlitNearest, width, 1), Grey(expected, 1.5f))
      << "alpha is left alone";
  EXPECT_EQ(Blit(kBlitTo7e3 | kBlitSaturateAlpha, width, 1), Grey(expected, 1.0f))
      << "filtered at the texel centres, with alpha saturated";
}

TEST_F(BlitTest, NearestModeRepeatsEachTexelWhereFilteringBlends) {
  SetSource(2, 2, Grey({1.0f, 2.0f, 3.0f, 4.0f}, 1.0f));
  const std::vector<float> nearest = Blit(kBlitNearest, 6, 6);
  const std::vector<float> filtered = Blit(0, 6, 6);
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      SCOPED_TRACE(::testing::Message() << x << ", " << y);
      // Texels are numbered 1 to 4 by rows, and integer division by 3 finds the block: pixel (4,
      // 1) gives 1 + 1 + 0 = 2, pixel (1, 4) gives 1 + 0 + 2 = 3.
      const float texel = 1.0f + static_cast<float>(x / 3) + 2.0f * static_cast<float>(y / 3);
      EXPECT_EQ(nearest[(y * 6 + x) * 4], texel) << "a 3 x 3 block per texel";
    }
  }
  // Pixel (2, 0) lies a third of the way from texel 0's centre to texel 1's.
  EXPECT_NEAR(filtered[2 * 4], 1.0f + 1.0f / 3.0f, 1e-3f);
}

TEST_F(BlitTest, TheGammaRampMapsEachChannelAndInterpolatesBetweenEntries) {
  auto ramp = [](int i) {
    const float x = static_cast<float>(i) / 255.0f;
    return std::tuple{x * x, 1.0f - x, 0.5f * x};
  };
  SetGammaRamp(ramp);
  // An input is scaled by 255 to find its place in the ramp: 0.5 gives 127.5, between two entries,
  // and 64 / 255 gives entry 64 exactly. 1.5 and -0.25 have to end at entries 255 and 0.
  const std::vector<float> inputs = {0.5f, 64.0f / 255.0f, 1.0f, 1.5f, -0.25f, 0.0f};
  SetSource(static_cast<std::uint32_t>(inputs.size()), 1, Grey(inputs, 0.75f));
  const std::vector<float> out =
      Blit(kBlitGammaRamp | kBlitNearest, static_cast<std::uint32_t>(inputs.size()), 1);

  // std::get needs an index known at compile time, so the tuples are unpacked into arrays to be
  // read by a channel number. For blue the result is 0.5 * 127.5 / 255 = 0.25.
  auto halfway = [&](int channel) {
    const auto low = ramp(127);
    const auto high = ramp(128);
    const float a[] = {std::get<0>(low), std::get<1>(low), std::get<2>(low)};
    const float b[] = {std::get<0>(high), std::get<1>(high), std::get<2>(high)};
    return 0.5f * (a[channel] + b[channel]);
  };
  auto entry = [&](int i, int channel) {
    const auto e = ramp(i);
    const float c[] = {std::get<0>(e), std::get<1>(e), std::get<2>(e)};
    return c[channel];
  };
  for (int channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_NEAR(out[0 * 4 + channel], halfway(channel), 1e-5f) << "0.5 lies between 127 and 128";
    EXPECT_NEAR(out[1 * 4 + channel], entry(64, channel), 1e-5f) << "an 8-bit input is its entry";
    EXPECT_NEAR(out[2 * 4 + channel], entry(255, channel), 1e-6f);
    EXPECT_NEAR(out[3 * 4 + channel], entry(255, channel), 1e-6f) << "saturated first";
    EXPECT_NEAR(out[4 * 4 + channel], entry(0, channel), 1e-6f);
    EXPECT_NEAR(out[5 * 4 + channel], entry(0, channel), 1e-6f);
  }
  // Alpha bypasses the ramp and keeps the source's 0.75.
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(out[i * 4 + 3], 0.75f);
}

// The shaders of mode 0 alone and of mode 4 alone draw what the shader of every mode draws in
// those modes, on a source that is scaled up (so filtered between texels) through a ramp that is
// no identity; every other mode goes to the shader of every mode.
TEST_F(BlitTest, TheShadersOfOneModeDrawWhatTheGeneralOneDrawsInIt) {
  SetGammaRamp([](int i) {
    const float x = static_cast<float>(i) / 255.0f;
    return std::tuple{x * x, 1.0f - x, 0.5f * x + 0.25f};
  });
  std::vector<float> texels;
  for (int i = 0; i < 15; ++i) {
    // Runs from -0.2 to about 1.07, so the ramp modes also meet inputs on both sides of their
    // range.
    const float v = static_cast<float>(i) / 11.0f - 0.2f;
    texels.insert(texels.end(), {v, 1.0f - v, v * v, 0.5f + v});
  }
  SetSource(5, 3, texels);
  const struct {
    std::uint32_t mode;
    ID3DBlob* shader;
  } cases[] = {
      {0, context_.blit_copy_shader.Get()},
      {kBlitGammaRamp, context_.blit_gamma_ramp_shader.Get()},
      {kBlitGammaRamp | kBlitNearest, context_.blit_pixel_shader.Get()},
      {kBlitNearest, context_.blit_pixel_shader.Get()},
      {kBlitTo7e3 | kBlitSaturateAlpha, context_.blit_pixel_shader.Get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The choice depends on the whole mode: the ramp with kBlitNearest added no longer matches the
    // ramp's own shader and gets the general one.
    EXPECT_EQ(BlitPixelShader(context_, c.mode), c.shader);
    const ComPtr<ID3D12PipelineState> pipeline = testing::CreateFullTargetPipeline(
        context_, context_.blit_root_signature.Get(), context_.blit_vertex_shader.Get(), c.shader);
    ASSERT_TRUE(pipeline);
    // 5 x 3 to 13 x 7 is no whole factor on either axis, so filtering has to weigh neighbouring
    // texels. In the last three cases both pipelines hold the same shader, and the choice checked
    // above is what counts.
    EXPECT_EQ(Blit(c.mode, 13, 7, pipeline.Get()), Blit(c.mode, 13, 7));
  }
}

// On a source of the target's size the shaders of mode 16 load what the filtered ones sample,
// with the ramp and without, on an 8-bit source as wide as the demo's front buffer: a width that
// is no power of two, where the texel centres are no exact binary fractions.
TEST_F(BlitTest, OnASourceOfTheTargetsSizeTheTexelShadersDrawWhatTheFilteredOnesDraw) {
  SetGammaRamp([](int i) {
    const float x = static_cast<float>(i) / 255.0f;
    return std::tuple{x * x, 1.0f - x, 0.5f * x + 0.25f};
  });
  constexpr std::uint32_t kWidth = 1280;
  constexpr std::uint32_t kHeight = 3;
  std::vector<std::uint8_t> texels(kWidth * kHeight * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    // A row is 5120 bytes, a multiple of 256, so i * 37 alone would repeat the same row three
    // times. The second term shifts it: the rows start with 0, 20 and 40, and a texel loaded from
    // the wrong row shows.
    texels[i] = static_cast<std::uint8_t>(i * 37 + i / 251);
  }
  // SetSource makes float textures, so the 8-bit one is created here and takes over the same
  // member and view index.
  source_ = testing::CreateTexture(context_, DXGI_FORMAT_R8G8B8A8_UNORM, 4, kWidth, kHeight,
                                   texels.data());
  ASSERT_TRUE(source_);
  testing::CreateView(context_, source_.Get(), kSourceView);
  const struct {
    std::uint32_t mode;
    ID3DBlob* shader;
  } cases[] = {
      {kBlitSourceTexels, context_.blit_copy_texels_shader.Get()},
      {kBlitGammaRamp | kBlitSourceTexels, context_.blit_gamma_ramp_texels_shader.Get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(BlitPixelShader(context_, c.mode), c.shader);
    // Drops the one bit and keeps the ramp bit, if set. The conversion to 32 bits comes before the
    // complement, so the mask has the width of the mode.
    const std::uint32_t filtered_mode = c.mode & ~std::uint32_t{kBlitSourceTexels};
    const ComPtr<ID3D12PipelineState> texel_pipeline = testing::CreateFullTargetPipeline(
        context_, context_.blit_root_signature.Get(), context_.blit_vertex_shader.Get(), c.shader);
    const ComPtr<ID3D12PipelineState> filtered_pipeline = testing::CreateFullTargetPipeline(
        context_, context_.blit_root_signature.Get(), context_.blit_vertex_shader.Get(),
        BlitPixelShader(context_, filtered_mode));
    ASSERT_TRUE(texel_pipeline && filtered_pipeline);
    const std::vector<float> loaded = Blit(c.mode, kWidth, kHeight, texel_pipeline.Get());
    EXPECT_EQ(loaded, Blit(filtered_mode, kWidth, kHeight, filtered_pipeline.Get()));
    // The general shader gets the texel bit as well and has to give the same picture, although it
    // samples.
    EXPECT_EQ(loaded, Blit(c.mode, kWidth, kHeight)) << "the shader of every mode filters";
  }
}

}  // namespace
}  // namespace tw::native
