// The "xenos" graphics system: the window's presenter and a plain frame per guest swap. The
// guest side (ring buffer, interrupts) is logged only and its register window answers nothing:
// nothing of the guest's GPU is emulated.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "rex/system/graphics_system.h"
#include "rex/ui/graphics_provider.h"
#include "rex/ui/presenter.h"

namespace rex::graphics {

class XenosGraphicsSystem final : public system::IGraphicsSystem {
 public:
  XenosGraphicsSystem();
  ~XenosGraphicsSystem() override;

  std::uint32_t SetupPresentation(ui::WindowedAppContext* app_context) override;
  std::uint32_t SetupGuestGpu(runtime::FunctionDispatcher* dispatcher,
                              system::KernelState* kernel_state) override;
  bool HasPresenter() const override { return presenter_ != nullptr; }
  ui::GraphicsProvider* GetProvider() const override { return provider_.get(); }
  ui::Presenter* GetPresenter() const override { return presenter_.get(); }
  void SetInterruptCallback(std::uint32_t callback, std::uint32_t user_data) override;
  void InitializeRingBuffer(std::uint32_t address, std::uint32_t size_log2) override;
  void Shutdown() override;
  void Swap(std::uint32_t frontbuffer_address, std::uint32_t frontbuffer_width,
            std::uint32_t frontbuffer_height) override;

 private:
  std::unique_ptr<ui::GraphicsProvider> provider_;
  std::unique_ptr<ui::Presenter> presenter_;
  std::atomic<std::uint32_t> swap_count_ = 0;
};

}  // namespace rex::graphics
