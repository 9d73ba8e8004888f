/*
 * Creates a Direct3D 12 device with a direct command queue and keeps both for the provider's
 * lifetime. A provider exists only once both were made, so the other methods use them without null
 * checks. Presenters and immediate drawers are made on request, and stored debug messages can be
 * moved to the log.
 */
#include "rex/ui/d3d12/d3d12_provider.h"

#include "../core_log.h"
#include "rex/ui/d3d12/d3d12_presenter.h"
#include "rex/ui/immediate_drawer.h"

namespace rex::ui::d3d12 {

std::unique_ptr<D3D12Provider> D3D12Provider::Create() {
  ID3D12Device* device = nullptr;
  HRESULT result = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device,
                                     reinterpret_cast<void**>(&device));
  if (FAILED(result) || !device) {
    log::Error("D3D12: device creation failed (HRESULT {:08X})", static_cast<uint32_t>(result));
    return nullptr;
  }
  D3D12_COMMAND_QUEUE_DESC queue_desc = {};
  queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  ID3D12CommandQueue* queue = nullptr;
  result = device->CreateCommandQueue(&queue_desc, IID_ID3D12CommandQueue,
                                      reinterpret_cast<void**>(&queue));
  if (FAILED(result) || !queue) {
    log::Error("D3D12: direct queue creation failed (HRESULT {:08X})",
               static_cast<uint32_t>(result));
    // No provider owns the device yet, so it has to be released here or it would leak.
    device->Release();
    return nullptr;
  }
  return std::unique_ptr<D3D12Provider>(new D3D12Provider(device, queue));
}

// Takes over the caller's references without AddRef; the destructor gives them up.
D3D12Provider::D3D12Provider(ID3D12Device* device, ID3D12CommandQueue* direct_queue)
    : device_(device), direct_queue_(direct_queue) {}

D3D12Provider::~D3D12Provider() {
  direct_queue_->Release();
  device_->Release();
}

std::unique_ptr<Presenter> D3D12Provider::CreatePresenter(
    HostGpuLossCallback host_gpu_loss_callback) {
  return std::make_unique<D3D12Presenter>(*this, std::move(host_gpu_loss_callback));
}

std::unique_ptr<ImmediateDrawer> D3D12Provider::CreateImmediateDrawer() {
  return std::make_unique<ImmediateDrawer>();
}

void D3D12Provider::LogDebugLayerMessages() {
  ID3D12InfoQueue* info_queue = nullptr;
  if (FAILED(device_->QueryInterface(IID_ID3D12InfoQueue, reinterpret_cast<void**>(&info_queue))) ||
      !info_queue) {
    return;
  }
  const UINT64 count = info_queue->GetNumStoredMessages();
  for (UINT64 i = 0; i < count; ++i) {
    // The first GetMessage call only reports the size in bytes, which exceeds the struct because
    // the description text is stored behind it.
    SIZE_T length = 0;
    if (FAILED(info_queue->GetMessage(i, nullptr, &length)) || length < sizeof(D3D12_MESSAGE)) {
      continue;
    }
    std::vector<std::uint8_t> storage(length);
    auto* message = reinterpret_cast<D3D12_MESSAGE*>(storage.data());
    if (SUCCEEDED(info_queue->GetMessage(i, message, &length)) && message->pDescription) {
      log::Warn("D3D12 debug layer: {}", message->pDescription);
    }
  }
  // Without clearing, the next call would log the same messages again.
  info_queue->ClearStoredMessages();
  info_queue->Release();
}

}  // namespace rex::ui::d3d12
