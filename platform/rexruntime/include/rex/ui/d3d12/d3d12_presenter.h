// The presenter of the Direct3D 12 provider. A refresher renders into a guest-output texture
// (R10G10B10A2_UNORM, the front buffer's size, in the pixel-shader-resource state); the presenter
// then reads it back on the same queue and the window paints it under the overlays.
#pragma once

#include <cstdint>

#include "rex/ui/d3d12/d3d12_api.h"
#include "rex/ui/graphics_provider.h"
#include "rex/ui/presenter.h"

namespace rex::ui::d3d12 {

class D3D12Provider;

// What a Direct3D 12 refresher gets. The texture must be back in the pixel-shader-resource
// state, and the work that fills it submitted to the provider's direct queue, when it returns.
class D3D12GuestOutputRefreshContext : public GuestOutputRefreshContext {
 public:
  D3D12GuestOutputRefreshContext(std::uint32_t width, std::uint32_t height,
                                 ID3D12Resource* resource)
      : GuestOutputRefreshContext(width, height, nullptr), resource_(resource) {}
  ID3D12Resource* resource() const { return resource_; }

 private:
  ID3D12Resource* resource_;
};

class D3D12Presenter final : public Presenter {
 public:
  D3D12Presenter(D3D12Provider& provider, GraphicsProvider::HostGpuLossCallback loss_callback);
  ~D3D12Presenter() override;

  // The refresher must take a D3D12GuestOutputRefreshContext. False when it fails, when the
  // texture cannot be made or read back, or when the device is lost (the loss callback runs).
  // With the test switch d3d12_test_device_lost_at the device counts as lost from that refresh
  // on.
  bool RefreshGuestOutput(std::uint32_t frontbuffer_width, std::uint32_t frontbuffer_height,
                          std::uint32_t display_aspect_width, std::uint32_t display_aspect_height,
                          RefreshFunction refresher) override;

 private:
  bool EnsureObjects(std::uint32_t width, std::uint32_t height);
  bool ReadBack(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
  void ReleaseObjects();
  void ReportLossIfRemoved(HRESULT result);
  // Counts the refresh; true from the refresh that d3d12_test_device_lost_at names.
  bool TestDeviceLost();

  D3D12Provider& provider_;
  GraphicsProvider::HostGpuLossCallback loss_callback_;
  bool loss_reported_ = false;
  std::uint32_t refreshes_ = 0;
  ID3D12CommandAllocator* allocator_ = nullptr;
  ID3D12GraphicsCommandList* command_list_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  std::uint64_t fence_value_ = 0;
  ID3D12Resource* output_ = nullptr;
  ID3D12Resource* readback_ = nullptr;
  std::uint32_t output_width_ = 0;
  std::uint32_t output_height_ = 0;
  std::uint32_t readback_pitch_ = 0;
};

// RGBA8 from one R10G10B10A2_UNORM texel (red in the low bits), rounded to nearest.
void R10G10B10A2ToRgba8(std::uint32_t texel, std::uint8_t* rgba);

}  // namespace rex::ui::d3d12
