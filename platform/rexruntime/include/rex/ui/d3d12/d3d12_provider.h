// The Direct3D 12 graphics provider: one device and its direct command queue, and the presenter
// that shows a guest-output texture in the window.
#pragma once

#include <memory>

#include "rex/ui/d3d12/d3d12_api.h"
#include "rex/ui/graphics_provider.h"

namespace rex::ui::d3d12 {

class D3D12Provider : public GraphicsProvider {
 public:
  // The device on the first adapter and its direct queue; null (logged) when either fails.
  static std::unique_ptr<D3D12Provider> Create();
  ~D3D12Provider() override;

  ID3D12Device* GetDevice() const { return device_; }
  ID3D12CommandQueue* GetDirectQueue() const { return direct_queue_; }
  // Heap flags for committed resources whose content is written before it is read.
  D3D12_HEAP_FLAGS GetHeapFlagCreateNotZeroed() const { return D3D12_HEAP_FLAG_NONE; }

  // A presenter that reads the guest-output texture back on the direct queue and paints it.
  std::unique_ptr<Presenter> CreatePresenter(HostGpuLossCallback host_gpu_loss_callback) override;
  std::unique_ptr<ImmediateDrawer> CreateImmediateDrawer() override;

  // Writes the debug layer's stored messages to the log; nothing without an info queue.
  void LogDebugLayerMessages();

 protected:
  // Takes over one reference on each.
  D3D12Provider(ID3D12Device* device, ID3D12CommandQueue* direct_queue);

 private:
  ID3D12Device* device_;
  ID3D12CommandQueue* direct_queue_;
};

}  // namespace rex::ui::d3d12
