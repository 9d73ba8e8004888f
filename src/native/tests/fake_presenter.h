// A provider on the real device whose presenter only counts refreshes, running the refresher
// (with no texture) only when asked: swaps without the cost of a picture; and a provider on a
// renderer context's device and queue.
#pragma once

#include <atomic>
#include <memory>

#include "native_renderer/render_context.h"
#include "rex/ui/d3d12/d3d12_presenter.h"
#include "rex/ui/d3d12/d3d12_provider.h"

namespace tw::native::testing {

class CountingPresenter final : public rex::ui::Presenter {
 public:
  bool RefreshGuestOutput(std::uint32_t width, std::uint32_t height, std::uint32_t, std::uint32_t,
                          RefreshFunction refresher) override {
    ++refreshes;
    last_width = width;
    if (!run_refreshers) return true;
    rex::ui::d3d12::D3D12GuestOutputRefreshContext context(width, height, nullptr);
    return refresher(context);
  }
  std::atomic<int> refreshes{0};
  std::uint32_t last_width = 0;
  bool run_refreshers = false;
};

class CountingProvider final : public rex::ui::d3d12::D3D12Provider {
 public:
  static std::unique_ptr<rex::ui::d3d12::D3D12Provider> Create(CountingPresenter** presenter) {
    auto real = rex::ui::d3d12::D3D12Provider::Create();
    if (!real) return nullptr;
    real->GetDevice()->AddRef();
    real->GetDirectQueue()->AddRef();
    return std::unique_ptr<D3D12Provider>(
        new CountingProvider(real->GetDevice(), real->GetDirectQueue(), presenter));
  }
  std::unique_ptr<rex::ui::Presenter> CreatePresenter(HostGpuLossCallback) override {
    auto presenter = std::make_unique<CountingPresenter>();
    *presenter_out_ = presenter.get();
    return presenter;
  }

 private:
  CountingProvider(ID3D12Device* device, ID3D12CommandQueue* queue, CountingPresenter** out)
      : D3D12Provider(device, queue), presenter_out_(out) {}
  CountingPresenter** presenter_out_;
};

// A provider on the device and queue of a renderer context, with the real presenter: what the
// graphics system that made the context had.
class ContextProvider final : public rex::ui::d3d12::D3D12Provider {
 public:
  static std::unique_ptr<rex::ui::d3d12::D3D12Provider> Create(RenderContext& context) {
    context.device->AddRef();
    context.queue->AddRef();
    return std::unique_ptr<D3D12Provider>(
        new ContextProvider(context.device.Get(), context.queue.Get()));
  }

 private:
  ContextProvider(ID3D12Device* device, ID3D12CommandQueue* queue) : D3D12Provider(device, queue) {}
};

}  // namespace tw::native::testing
