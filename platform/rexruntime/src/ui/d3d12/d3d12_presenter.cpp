#include "rex/ui/d3d12/d3d12_presenter.h"

#include <cstring>
#include <limits>
#include <utility>

#include "../core_log.h"
#include "rex/runtime_flags.h"
#include "rex/ui/d3d12/d3d12_provider.h"

namespace rex::ui::d3d12 {
namespace {

// Row pitch of texture copies into buffers.
constexpr std::uint32_t kCopyPitchAlignment = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;

}  // namespace

void R10G10B10A2ToRgba8(std::uint32_t texel, std::uint8_t* rgba) {
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t v = (texel >> (10 * c)) & 0x3FF;
    rgba[c] = static_cast<std::uint8_t>((v * 255 + 511) / 1023);
  }
  rgba[3] = static_cast<std::uint8_t>((texel >> 30) * 85);
}

D3D12Presenter::D3D12Presenter(D3D12Provider& provider,
                               GraphicsProvider::HostGpuLossCallback loss_callback)
    : provider_(provider), loss_callback_(std::move(loss_callback)) {}

D3D12Presenter::~D3D12Presenter() { ReleaseObjects(); }

bool D3D12Presenter::RefreshGuestOutput(std::uint32_t frontbuffer_width,
                                        std::uint32_t frontbuffer_height,
                                        std::uint32_t display_aspect_width,
                                        std::uint32_t display_aspect_height,
                                        RefreshFunction refresher) {
  if (!refresher) return false;
  // The base class holds its refresh lock around this, which also guards the objects here.
  return Presenter::RefreshGuestOutput(
      frontbuffer_width, frontbuffer_height, display_aspect_width, display_aspect_height,
      [&](GuestOutputRefreshContext& cpu_context) {
        if (TestDeviceLost()) return false;
        if (!EnsureObjects(frontbuffer_width, frontbuffer_height)) return false;
        D3D12GuestOutputRefreshContext context(frontbuffer_width, frontbuffer_height, output_);
        if (!refresher(context)) return false;
        cpu_context.is_8bpc_out_ref() = context.is_8bpc_out_ref();
        return ReadBack(cpu_context.pixels(), frontbuffer_width, frontbuffer_height);
      });
}

bool D3D12Presenter::EnsureObjects(std::uint32_t width, std::uint32_t height) {
  ID3D12Device* device = provider_.GetDevice();
  if (!fence_) {
    if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                              IID_ID3D12CommandAllocator,
                                              reinterpret_cast<void**>(&allocator_))) ||
        FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_, nullptr,
                                         IID_ID3D12GraphicsCommandList,
                                         reinterpret_cast<void**>(&command_list_))) ||
        FAILED(command_list_->Close()) ||
        FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                   reinterpret_cast<void**>(&fence_)))) {
      log::Error("D3D12 presenter: unable to create its command objects");
      ReleaseObjects();
      return false;
    }
  }
  if (output_ && output_width_ == width && output_height_ == height) return true;
  ReleaseAndClear(output_);
  ReleaseAndClear(readback_);
  output_width_ = output_height_ = 0;

  const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc =
      TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, width, height, 1, 1,
                  DXGI_FORMAT_R10G10B10A2_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  HRESULT result =
      device->CreateCommittedResource(&heap, provider_.GetHeapFlagCreateNotZeroed(), &desc,
                                      D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr,
                                      IID_ID3D12Resource, reinterpret_cast<void**>(&output_));
  readback_pitch_ =
      (width * 4 + kCopyPitchAlignment - 1) / kCopyPitchAlignment * kCopyPitchAlignment;
  if (SUCCEEDED(result)) {
    const D3D12_HEAP_PROPERTIES readback_heap = HeapProperties(D3D12_HEAP_TYPE_READBACK);
    const D3D12_RESOURCE_DESC buffer = BufferDesc(std::uint64_t{readback_pitch_} * height);
    result = device->CreateCommittedResource(
        &readback_heap, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
        IID_ID3D12Resource, reinterpret_cast<void**>(&readback_));
  }
  if (FAILED(result)) {
    log::Error("D3D12 presenter: unable to create the {}x{} guest output (HRESULT {:08X})", width,
               height, static_cast<std::uint32_t>(result));
    ReportLossIfRemoved(result);
    ReleaseAndClear(output_);
    ReleaseAndClear(readback_);
    return false;
  }
  output_width_ = width;
  output_height_ = height;
  return true;
}

bool D3D12Presenter::ReadBack(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  if (FAILED(allocator_->Reset()) || FAILED(command_list_->Reset(allocator_, nullptr))) {
    return false;
  }
  D3D12_RESOURCE_BARRIER to_copy = Transition(output_, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                              D3D12_RESOURCE_STATE_COPY_SOURCE);
  command_list_->ResourceBarrier(1, &to_copy);
  D3D12_TEXTURE_COPY_LOCATION source = {};
  source.pResource = output_;
  source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  source.SubresourceIndex = 0;
  D3D12_TEXTURE_COPY_LOCATION destination = {};
  destination.pResource = readback_;
  destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  destination.PlacedFootprint.Footprint.Format = DXGI_FORMAT_R10G10B10A2_UNORM;
  destination.PlacedFootprint.Footprint.Width = width;
  destination.PlacedFootprint.Footprint.Height = height;
  destination.PlacedFootprint.Footprint.Depth = 1;
  destination.PlacedFootprint.Footprint.RowPitch = readback_pitch_;
  command_list_->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
  D3D12_RESOURCE_BARRIER back = Transition(output_, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                           D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  command_list_->ResourceBarrier(1, &back);
  if (FAILED(command_list_->Close())) return false;
  ID3D12CommandList* lists[] = {command_list_};
  ID3D12CommandQueue* queue = provider_.GetDirectQueue();
  queue->ExecuteCommandLists(1, lists);
  const std::uint64_t value = ++fence_value_;
  HRESULT result = queue->Signal(fence_, value);
  if (SUCCEEDED(result)) WaitForFenceValue(fence_, value);
  if (SUCCEEDED(result)) result = provider_.GetDevice()->GetDeviceRemovedReason();
  void* mapped = nullptr;
  D3D12_RANGE read_range = {0, static_cast<SIZE_T>(readback_pitch_) * height};
  if (SUCCEEDED(result)) result = readback_->Map(0, &read_range, &mapped);
  if (FAILED(result)) {
    ReportLossIfRemoved(result);
    return false;
  }
  const auto* rows = static_cast<const std::uint8_t*>(mapped);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rows + std::size_t{readback_pitch_} * y;
    std::uint8_t* out = rgba + std::size_t{width} * 4 * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t texel;
      std::memcpy(&texel, row + x * 4, 4);
      R10G10B10A2ToRgba8(texel, out + x * 4);
    }
  }
  D3D12_RANGE nothing_written = {0, 0};
  readback_->Unmap(0, &nothing_written);
  return true;
}

void D3D12Presenter::ReportLossIfRemoved(HRESULT result) {
  HRESULT reason = provider_.GetDevice()->GetDeviceRemovedReason();
  const bool removed = FAILED(reason) || result == DXGI_ERROR_DEVICE_REMOVED ||
                       result == DXGI_ERROR_DEVICE_RESET || result == DXGI_ERROR_DEVICE_HUNG;
  if (!removed || loss_reported_) return;
  loss_reported_ = true;
  log::Error("D3D12 presenter: the device was lost (HRESULT {:08X})",
             static_cast<std::uint32_t>(FAILED(reason) ? reason : result));
  if (loss_callback_) loss_callback_(true, false);
}

bool D3D12Presenter::TestDeviceLost() {
  const std::int32_t lost_at = FLAGS_d3d12_test_device_lost_at;
  if (lost_at <= 0) return false;
  if (refreshes_ < std::numeric_limits<std::uint32_t>::max()) ++refreshes_;
  if (refreshes_ < static_cast<std::uint32_t>(lost_at)) return false;
  ReportLossIfRemoved(DXGI_ERROR_DEVICE_REMOVED);
  return true;
}

void D3D12Presenter::ReleaseObjects() {
  if (fence_) WaitForFenceValue(fence_, fence_value_);
  ReleaseAndClear(readback_);
  ReleaseAndClear(output_);
  ReleaseAndClear(fence_);
  ReleaseAndClear(command_list_);
  ReleaseAndClear(allocator_);
  output_width_ = output_height_ = 0;
}

}  // namespace rex::ui::d3d12
