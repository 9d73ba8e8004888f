#include "rex/ui/d3d12/d3d12_presenter.h"

#include <gtest/gtest.h>

#include <array>

#include "d3d12_test_util.h"
#include "log_capture.h"
#include "rex/runtime_flags.h"
#include "rex/ui/d3d12/d3d12_provider.h"

namespace rex::ui::d3d12 {
namespace {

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

// Clears the guest-output texture of the refresh to one colour, as a renderer would.
bool ClearOutput(D3D12Provider& provider, D3D12GuestOutputRefreshContext& context,
                 const float color[4]) {
  testing::CommandRecorder recorder(provider);
  testing::RenderTargetView view(provider.GetDevice(), context.resource());
  ID3D12GraphicsCommandList* list = recorder.list();
  D3D12_RESOURCE_BARRIER to_target =
      Transition(context.resource(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                 D3D12_RESOURCE_STATE_RENDER_TARGET);
  list->ResourceBarrier(1, &to_target);
  list->ClearRenderTargetView(view.handle(), color, 0, nullptr);
  D3D12_RESOURCE_BARRIER back = Transition(context.resource(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                                           D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  list->ResourceBarrier(1, &back);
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
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  int refreshes = 0;
  auto refresh = [&] {
    return presenter->RefreshGuestOutput(8, 8, 8, 8, [&](GuestOutputRefreshContext& base) {
      ++refreshes;
      return ClearOutput(*provider, static_cast<D3D12GuestOutputRefreshContext&>(base), grey);
    });
  };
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

}  // namespace
}  // namespace rex::ui::d3d12
