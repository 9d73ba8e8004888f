// The frame end's cost on the Direct3D 12 device: OnSwap of a frame with 4,096 registered guest
// buffers and nothing to present, against a bare submit on the same device and queue (the slot's
// fence wait, allocator and list reset, close, execute, and the signal once the previous one is
// reached, in two slots as the renderer has them), measured in this run. The two are interleaved so
// that other work on the machine touches both alike; the figures are the ratios of their medians.
// The renderer's frame carries the pair of GPU timestamps and their resolve, which lavapipe runs
// slowly; the first ratio is against a bare submit with the same pair, the second against an empty
// one.
//
// usage: native_frame_bench
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "fake_presenter.h"
#include "native_graphics_system.h"
#include "native_renderer.h"
#include "native_renderer/registry_state.h"
#include "native_renderer/render_context.h"
#include "native_renderer/renderer_counters.h"

namespace {

using rex::ui::d3d12::BufferDesc;
using rex::ui::d3d12::HeapProperties;
using tw::native::ComPtr;
using tw::native::Context;
using tw::native::RenderContext;

constexpr int kFrames = 400;
constexpr int kWarmUpFrames = 20;
constexpr std::uint32_t kBuffers = 4096;
constexpr double kGoal = 1.5;

// A frame of its own on the renderer's queue, without the renderer: what any frame end costs.
class BareSubmit {
 public:
  bool Create(RenderContext& context, bool timestamps) {
    context_ = &context;
    ID3D12Device* device = context.device.Get();
    if (timestamps && context.timestamp_heap) {
      D3D12_QUERY_HEAP_DESC desc = {D3D12_QUERY_HEAP_TYPE_TIMESTAMP, 2, 0};
      const D3D12_HEAP_PROPERTIES heap = HeapProperties(D3D12_HEAP_TYPE_READBACK);
      const D3D12_RESOURCE_DESC buffer = BufferDesc(16);
      if (FAILED(device->CreateQueryHeap(&desc, IID_ID3D12QueryHeap, &queries_)) ||
          FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer,
                                                 D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                 IID_ID3D12Resource, &readback_))) {
        return false;
      }
    }
    for (Slot& slot : slots_) {
      if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                IID_ID3D12CommandAllocator, &slot.allocator))) {
        return false;
      }
    }
    if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT,
                                         slots_[0].allocator.Get(), nullptr,
                                         IID_ID3D12GraphicsCommandList, &list_)) ||
        FAILED(list_->Close()) ||
        FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, &fence_))) {
      return false;
    }
    return true;
  }
  ~BareSubmit() {
    if (fence_) rex::ui::d3d12::WaitForFenceValue(fence_.Get(), next_ - 1);
  }

  void Frame() {
    Slot& slot = slots_[current_];
    rex::ui::d3d12::WaitForFenceValue(fence_.Get(), slot.fence_value);
    slot.allocator->Reset();
    list_->Reset(slot.allocator.Get(), nullptr);
    if (queries_) {
      list_->EndQuery(queries_.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 0);
      list_->EndQuery(queries_.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 1);
      list_->ResolveQueryData(queries_.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 0, 2, readback_.Get(), 0);
    }
    list_->Close();
    ID3D12CommandList* lists[] = {list_.Get()};
    context_->queue->ExecuteCommandLists(1, lists);
    rex::ui::d3d12::SignalAfterPrevious(context_->queue.Get(), fence_.Get(), next_ - 1, next_);
    slot.fence_value = next_++;
    current_ ^= 1;
  }

 private:
  struct Slot {
    ComPtr<ID3D12CommandAllocator> allocator;
    std::uint64_t fence_value = 0;
  };
  RenderContext* context_ = nullptr;
  std::array<Slot, 2> slots_;
  ComPtr<ID3D12GraphicsCommandList> list_;
  ComPtr<ID3D12Fence> fence_;
  ComPtr<ID3D12QueryHeap> queries_;
  ComPtr<ID3D12Resource> readback_;
  std::uint64_t next_ = 1;
  std::uint32_t current_ = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void RegisterBuffers() {
  std::lock_guard lock(tw::native::RegistryMutex());
  for (std::uint32_t i = 0; i < kBuffers; ++i) {
    auto buffer = std::make_unique<tw::native::GuestBuffer>();
    buffer->address = 0x40000000 + 0x40 * i;
    tw::native::BufferRecords()[buffer->address] = std::move(buffer);
  }
}

}  // namespace

// The goal holds against the baseline with the same GPU work; the other is for information.
void Ratio(const char* baseline, const std::vector<double>& swap_ms,
           const std::vector<double>& bare_ms, bool with_goal) {
  const double swap_p50 = Median(swap_ms);
  const double bare_p50 = Median(bare_ms);
  const double ratio = swap_p50 / bare_p50;
  std::printf("frame end, %u buffers, no present: OnSwap p50 %.3f ms   %s p50 %.3f ms   ratio %.2f",
              kBuffers, swap_p50, baseline, bare_p50, ratio);
  if (with_goal) std::printf(" (goal %.1f)%s", kGoal, ratio <= kGoal ? "" : "   MISSED");
  std::printf("\n");
}

int main() {
  tw::native::testing::CountingPresenter* presenter = nullptr;
  tw::native::NativeGraphicsSystem system(
      [&] { return tw::native::testing::CountingProvider::Create(&presenter); });
  BareSubmit timed;
  BareSubmit empty;
  if (system.SetupPresentation(nullptr) != 0 || !tw::native::InitContext() ||
      !timed.Create(Context(), true) || !empty.Create(Context(), false)) {
    std::fprintf(stderr, "native_frame_bench: no Direct3D 12 context\n");
    return 1;
  }
  RegisterBuffers();
  std::vector<double> swap_ms;
  std::vector<double> timed_ms;
  std::vector<double> empty_ms;
  const auto time = [](const auto& work) {
    const std::uint64_t start = tw::native::HighResolutionTicks();
    work();
    return tw::native::TicksToMilliseconds(tw::native::HighResolutionTicks() - start);
  };
  for (int frame = 0; frame < kWarmUpFrames + kFrames; ++frame) {
    const double swap = time([] { tw::native::OnSwap(0); });
    const double bare_timed = time([&] { timed.Frame(); });
    const double bare_empty = time([&] { empty.Frame(); });
    if (frame < kWarmUpFrames) continue;
    swap_ms.push_back(swap);
    timed_ms.push_back(bare_timed);
    empty_ms.push_back(bare_empty);
  }
  Ratio("bare submit with timestamps", swap_ms, timed_ms, true);
  Ratio("empty bare submit", swap_ms, empty_ms, false);
  return 0;
}
