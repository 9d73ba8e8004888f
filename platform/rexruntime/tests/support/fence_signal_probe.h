// Counts the fence signals on one queue that come while the fence's previous signal is still in
// flight. Each signal is held back, as by a GPU that is late: it goes to the queue only once the
// fence is read kWaitReads times in a row without a signal between, which a wait for it does and
// the odd look at the fence between two frames does not. So a second signal that did not wait for
// the first is caught every time, not only when the GPU happens to be slow. The queue's vtable
// pointer and those of the fences it signals are pointed at copies whose Signal and
// GetCompletedValue go through the probe; each gets its own back, with the held signals sent, when
// the probe is destroyed. One probe at a time, on fences that one thread uses while it lives
// (they are given their own vtable back for each signal sent) and that outlive it.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "rex/ui/d3d12/d3d12_api.h"

namespace rex::test {

class FenceSignalProbe {
 public:
  static constexpr int kWaitReads = 16;

  explicit FenceSignalProbe(ID3D12CommandQueue* queue) : queue_(queue) {
    using rex::ui::d3d12::detail::VirtualSlot;
    // GetDesc and Signal are the last methods of the two interfaces.
    original_queue_vtable_ = *reinterpret_cast<void***>(queue);
    queue_vtable_.assign(original_queue_vtable_,
                         original_queue_vtable_ + VirtualSlot(&ID3D12CommandQueue::GetDesc) + 1);
    signal_ =
        reinterpret_cast<Signal>(original_queue_vtable_[VirtualSlot(&ID3D12CommandQueue::Signal)]);
    queue_vtable_[VirtualSlot(&ID3D12CommandQueue::Signal)] = reinterpret_cast<void*>(&OnSignal);
    Current() = this;
    *reinterpret_cast<void***>(queue) = queue_vtable_.data();
  }
  ~FenceSignalProbe() {
    for (auto& [fence, state] : fences_) {
      if (state.held) Send(fence, state);
      *reinterpret_cast<void***>(fence) = original_fence_vtable_;
    }
    *reinterpret_cast<void***>(queue_) = original_queue_vtable_;
    Current() = nullptr;
  }
  FenceSignalProbe(const FenceSignalProbe&) = delete;
  FenceSignalProbe& operator=(const FenceSignalProbe&) = delete;

  int signals() const { return signals_; }
  // Signals that found the fence's previous one held back or not yet completed.
  int overlaps() const { return overlaps_; }

 private:
  using Signal = HRESULT(STDMETHODCALLTYPE*)(ID3D12CommandQueue*, ID3D12Fence*, UINT64);
  using GetCompleted = UINT64(STDMETHODCALLTYPE*)(ID3D12Fence*);
  struct FenceState {
    UINT64 held = 0;  // 0: none
    UINT64 sent = 0;  // the last value that went to the queue
    int reads = 0;    // since the last signal
  };

  static FenceSignalProbe*& Current() {
    static FenceSignalProbe* probe = nullptr;
    return probe;
  }

  static HRESULT STDMETHODCALLTYPE OnSignal(ID3D12CommandQueue* queue, ID3D12Fence* fence,
                                            UINT64 value) {
    FenceSignalProbe& probe = *Current();
    if (!fence) return probe.signal_(queue, fence, value);
    FenceState& state = probe.Watch(fence);
    ++probe.signals_;
    if (state.held || probe.get_completed_(fence) < state.sent) ++probe.overlaps_;
    // An earlier signal still held goes first: the queue keeps the order it was given.
    if (state.held) probe.Send(fence, state);
    state.held = value;
    state.reads = 0;
    return S_OK;
  }

  static UINT64 STDMETHODCALLTYPE OnGetCompletedValue(ID3D12Fence* fence) {
    FenceSignalProbe& probe = *Current();
    FenceState& state = probe.fences_[fence];
    if (state.held && ++state.reads >= kWaitReads) probe.Send(fence, state);
    return probe.get_completed_(fence);
  }

  FenceState& Watch(ID3D12Fence* fence) {
    using rex::ui::d3d12::detail::VirtualSlot;
    auto [entry, added] = fences_.try_emplace(fence);
    if (!added) return entry->second;
    if (!original_fence_vtable_) {
      original_fence_vtable_ = *reinterpret_cast<void***>(fence);
      const std::size_t last = VirtualSlot(&ID3D12Fence::Signal);
      fence_vtable_.assign(original_fence_vtable_, original_fence_vtable_ + last + 1);
      const std::size_t read = VirtualSlot(&ID3D12Fence::GetCompletedValue);
      get_completed_ = reinterpret_cast<GetCompleted>(original_fence_vtable_[read]);
      fence_vtable_[read] = reinterpret_cast<void*>(&OnGetCompletedValue);
    }
    *reinterpret_cast<void***>(fence) = fence_vtable_.data();
    return entry->second;
  }

  // The queue's Signal is given the fence with its own vtable, the only kind vkd3d takes.
  void Send(ID3D12Fence* fence, FenceState& state) {
    *reinterpret_cast<void***>(fence) = original_fence_vtable_;
    signal_(queue_, fence, state.held);
    *reinterpret_cast<void***>(fence) = fence_vtable_.data();
    state.sent = state.held;
    state.held = 0;
  }

  ID3D12CommandQueue* queue_;
  void** original_queue_vtable_ = nullptr;
  std::vector<void*> queue_vtable_;
  void** original_fence_vtable_ = nullptr;
  std::vector<void*> fence_vtable_;
  Signal signal_ = nullptr;
  GetCompleted get_completed_ = nullptr;
  std::map<ID3D12Fence*, FenceState> fences_;
  int signals_ = 0;
  int overlaps_ = 0;
};

}  // namespace rex::test
