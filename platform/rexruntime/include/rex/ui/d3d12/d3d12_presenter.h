// The presenter of the Direct3D 12 provider. A refresher renders into a guest-output texture
// (R10G10B10A2_UNORM, the front buffer's size, in the pixel-shader-resource state); a copy of it
// into a readback buffer follows on the same queue, and the refresh returns without waiting for
// it. Each of a few readback slots holds one refresh's image; the window paints the newest one
// whose copy is done, converted to 8 bits per channel, under the overlays. A thread of the
// presenter waits for the newest copy and asks the window to paint once it is done, so that the
// last image before a pause is painted too. Every wait for a copy ends within the fence wait
// limit: a copy that the GPU has not finished by then makes the device count as lost.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "rex/ui/d3d12/d3d12_api.h"
#include "rex/ui/graphics_provider.h"
#include "rex/ui/presenter.h"

namespace rex::ui::d3d12 {

class D3D12Provider;

// What a Direct3D 12 refresher gets. The texture must be back in the pixel-shader-resource
// state, and the work that fills it submitted to the provider's direct queue, when it returns.
// The presenter's copy of the texture comes as a closed command list: a refresher may execute it
// right after its own work and name the fence value it signals after both; otherwise the
// presenter executes it and signals a fence of its own.
class D3D12GuestOutputRefreshContext : public GuestOutputRefreshContext {
 public:
  D3D12GuestOutputRefreshContext(std::uint32_t width, std::uint32_t height,
                                 ID3D12Resource* resource,
                                 ID3D12CommandList* readback_list = nullptr)
      : GuestOutputRefreshContext(width, height, nullptr),
        resource_(resource),
        readback_list_(readback_list) {}
  ID3D12Resource* resource() const { return resource_; }
  ID3D12CommandList* readback_list() const { return readback_list_; }
  // The refresher executed readback_list; the fence reaching the value marks it done.
  void SetReadbackSubmitted(ID3D12Fence* fence, std::uint64_t value) {
    readback_fence_ = fence;
    readback_value_ = value;
  }
  ID3D12Fence* readback_fence() const { return readback_fence_; }
  std::uint64_t readback_value() const { return readback_value_; }
  // The signal after the refresher's work (and the copy's, when it executed readback_list)
  // failed with `failure`: nothing will mark that work done, so the device counts as lost, and
  // nothing the work may use (the texture, the copy's objects) is touched again.
  void SetSignalFailed(HRESULT failure) { signal_failure_ = failure; }
  HRESULT signal_failure() const { return signal_failure_; }

 private:
  ID3D12Resource* resource_;
  ID3D12CommandList* readback_list_;
  ID3D12Fence* readback_fence_ = nullptr;
  std::uint64_t readback_value_ = 0;
  HRESULT signal_failure_ = S_OK;
};

class D3D12Presenter final : public Presenter {
 public:
  D3D12Presenter(D3D12Provider& provider, GraphicsProvider::HostGpuLossCallback loss_callback);
  ~D3D12Presenter() override;

  // The refresher must take a D3D12GuestOutputRefreshContext. True once the refresher succeeded
  // and the copy of its image is submitted (the window is asked to paint when the copy is done);
  // false when it fails, when the texture or its readback cannot be made, or when the device is
  // lost (the loss callback runs once; a failed signal after the copy, the presenter's or the
  // refresher's, and a copy that the GPU does not finish within the fence wait limit lose it
  // too), and from then on: nothing a copy not known done uses is touched again. With the
  // test switch d3d12_test_device_lost_at the device counts as lost from that refresh on.
  bool RefreshGuestOutput(std::uint32_t frontbuffer_width, std::uint32_t frontbuffer_height,
                          std::uint32_t display_aspect_width, std::uint32_t display_aspect_height,
                          RefreshFunction refresher) override;

 protected:
  GuestOutputFrame NewestGuestOutput(bool wait) const override;
  bool WriteGuestOutput(const GuestOutputFrame& frame, std::uint8_t* rgba) const override;

 private:
  // One refresh's copy: its commands, its mapped readback buffer, the fence (a reference of its
  // own) and value that mark it done, whether its refresh's work ran with nothing to mark it
  // done, and the image
  // it holds (version 0 while it holds none). The mutex guards the buffer's contents and the last
  // four; the refreshing thread alone uses the commands.
  struct ReadbackSlot {
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
    ID3D12Resource* buffer = nullptr;
    const std::uint8_t* mapped = nullptr;
    std::uint64_t buffer_bytes = 0;
    std::uint32_t pitch = 0;
    ID3D12Fence* done_fence = nullptr;
    std::uint64_t done_value = 0;
    bool unsignalled = false;
    GuestOutputFrame frame;
    mutable std::mutex mutex;
  };
  // Two frames in flight, as the renderer has, and one being painted.
  static constexpr std::size_t kReadbackSlots = 3;

  bool EnsureCommandObjects();
  bool EnsureOutput(std::uint32_t width, std::uint32_t height);
  // Makes the slot free for a new image: waits for its copy and sizes its buffer.
  bool PrepareSlot(ReadbackSlot& slot, std::uint32_t width, std::uint32_t height);
  // Records the copy of the output into the slot's buffer on its list, closed.
  bool RecordCopy(ReadbackSlot& slot, std::uint32_t width, std::uint32_t height);
  // Executes the slot's list and signals the presenter's fence after it.
  bool SubmitCopy(ReadbackSlot& slot);
  // Records the fence and value that mark the slot's copy done (guarded by the slot's mutex).
  static void SetDone(ReadbackSlot& slot, ID3D12Fence* fence, std::uint64_t value);
  // The work of the slot's refresh ran and nothing marks it done; the device counts as lost.
  void SetUnsignalled(ReadbackSlot& slot, HRESULT failure);
  static bool IsDone(const ReadbackSlot& slot);
  // The fence that marks the slot's copy done, with a reference for the caller (none without
  // one), and its value.
  static ID3D12Fence* TakeDoneFence(const ReadbackSlot& slot, std::uint64_t& value);
  // Waits for the slot's copy; true once it is done. A copy not done within the fence wait limit
  // loses the device; one that nothing marks done is not waited for.
  bool WaitUntilDone(const ReadbackSlot& slot) const;
  // Hands the slot's copy to the copy watcher, in place of any copy it has not started waiting
  // for: copies on the one queue finish in order.
  void WatchCopy(const ReadbackSlot& slot);
  // The copy watcher's thread: waits for each copy it is handed, then asks the window to paint.
  void RunCopyWatcher();
  // Ends the copy watcher; a copy it waits for is not waited for any more.
  void StopCopyWatcher();
  // Releases every object once the GPU is done with all copies; after a loss with a copy the GPU
  // may still run, lets go of them unreleased.
  void ReleaseObjects();
  // Reports the loss when the result or the device's removed reason says the device is gone.
  void ReportLossIfRemoved(HRESULT result) const;
  // The device counts as lost: the first report logs it and runs the loss callback.
  void ReportLoss(HRESULT reason) const;
  // Counts the refresh; true from the refresh that d3d12_test_device_lost_at names.
  bool TestDeviceLost();

  D3D12Provider& provider_;
  GraphicsProvider::HostGpuLossCallback loss_callback_;
  // Held for a whole refresh: the output texture, the fence's next value and the slot order.
  std::mutex refresh_mutex_;
  // Set once the loss is reported, from any of the threads that wait for copies.
  mutable std::atomic<bool> loss_reported_{false};
  std::uint32_t test_switch_refreshes_ = 0;
  ID3D12Fence* fence_ = nullptr;
  std::uint64_t fence_value_ = 0;
  ID3D12Resource* output_ = nullptr;
  std::uint32_t output_width_ = 0;
  std::uint32_t output_height_ = 0;
  std::size_t next_slot_ = 0;
  std::array<ReadbackSlot, kReadbackSlots> slots_;
  // The copy the watcher is to wait for next (the fence a reference of its own; none while there
  // is none) and whether it is to end; guarded by watch_mutex_. The watcher's wait for a copy
  // reads the stop flag without it.
  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  ID3D12Fence* watch_fence_ = nullptr;
  std::uint64_t watch_value_ = 0;
  std::atomic<bool> watch_stop_{false};
  std::thread copy_watcher_;
};

// RGBA8 from one R10G10B10A2_UNORM texel (red in the low bits), rounded to nearest.
void R10G10B10A2ToRgba8(std::uint32_t texel, std::uint8_t* rgba);
// The same for a row of `count` texels, several at a time.
void R10G10B10A2RowToRgba8(const std::uint8_t* texels, std::uint8_t* rgba, std::size_t count);

}  // namespace rex::ui::d3d12
