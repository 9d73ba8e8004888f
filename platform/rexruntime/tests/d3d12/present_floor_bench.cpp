// The presentation floor (scripts/bench-demo): the Direct3D 12 presenter and a 1280 x 720 window,
// as the game program has them, showing one unchanging guest-output texture. A thread of its own
// plays the game's part: it refreshes the guest output at absolute 1/60 s deadlines, as the
// pacing hooks make the game do, while the main thread runs the window's message loop and
// paints. What any frame costs on this machine before the game draws anything.
//
// Prints the frame interval (from one refresh's end to the next), the refresh's own time (the
// present) and the GPU time of the presenter's work, each as p50/p90/p99 of the measured frames,
// in the form the renderer's frame line uses.
//
// usage: present_floor_bench [measured frames]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "rex/ui/d3d12/d3d12_presenter.h"
#include "rex/ui/d3d12/d3d12_provider.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "rex/ui/window.h"

namespace {

using namespace rex::ui;
using namespace rex::ui::d3d12;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kDefaultFrames = 600;
// Start-up (the window's first paints, the first readbacks) is left out.
constexpr int kWarmUpFrames = 60;
constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);
// The picture: a mid grey with some colour, so that every channel's conversion does work.
constexpr float kPictureColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// p50, p90 and p99 as the renderer's statistics take them: the sample at floor(q * n).
std::array<double, 3> Percentiles(std::vector<double> values) {
  std::array<double, 3> result{};
  if (values.empty()) return result;
  std::sort(values.begin(), values.end());
  const double quantiles[3] = {0.5, 0.9, 0.99};
  for (int i = 0; i < 3; ++i) {
    const auto index = static_cast<std::size_t>(quantiles[i] * double(values.size()));
    result[i] = values[std::min(index, values.size() - 1)];
  }
  return result;
}

// A pair of GPU timestamps around the presenter's work of each frame, submitted as the renderer
// submits its frame: the start timestamp's list, the presenter's copy and the end timestamp's
// list in one submission, then one signal, which the presenter takes as its copy's.
class GpuTimer {
 public:
  bool Create(D3D12Provider& provider, int frames) {
    provider_ = &provider;
    ID3D12Device* device = provider.GetDevice();
    const D3D12_QUERY_HEAP_DESC heap_desc = {D3D12_QUERY_HEAP_TYPE_TIMESTAMP,
                                             static_cast<UINT>(2 * frames), 0};
    const D3D12_HEAP_PROPERTIES readback = HeapProperties(D3D12_HEAP_TYPE_READBACK);
    const D3D12_RESOURCE_DESC buffer = BufferDesc(16 * std::uint64_t(frames));
    if (FAILED(device->CreateQueryHeap(&heap_desc, IID_ID3D12QueryHeap,
                                       reinterpret_cast<void**>(&queries_))) ||
        FAILED(device->CreateCommittedResource(
            &readback, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
            IID_ID3D12Resource, reinterpret_cast<void**>(&readback_))) ||
        FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                   reinterpret_cast<void**>(&fence_))) ||
        FAILED(provider.GetDirectQueue()->GetTimestampFrequency(&frequency_))) {
      return false;
    }
    for (Slot& slot : slots_) {
      for (Commands& commands : slot.commands) {
        if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                  IID_ID3D12CommandAllocator,
                                                  reinterpret_cast<void**>(&commands.allocator))) ||
            FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, commands.allocator,
                                             nullptr, IID_ID3D12GraphicsCommandList,
                                             reinterpret_cast<void**>(&commands.list))) ||
            FAILED(commands.list->Close())) {
          return false;
        }
      }
    }
    return true;
  }
  ~GpuTimer() {
    if (fence_) WaitForFenceValue(fence_, next_fence_ - 1);
    for (Slot& slot : slots_) {
      for (Commands& commands : slot.commands) {
        ReleaseAndClear(commands.list);
        ReleaseAndClear(commands.allocator);
      }
    }
    ReleaseAndClear(fence_);
    ReleaseAndClear(readback_);
    ReleaseAndClear(queries_);
  }

  // Submits the frame's timestamps around the presenter's copy and names the fence to it.
  void Submit(int frame, D3D12GuestOutputRefreshContext& context) {
    Slot& slot = slots_[next_fence_ % slots_.size()];
    WaitForFenceValue(fence_, slot.fence_value);
    for (int end = 0; end < 2; ++end) {
      Commands& commands = slot.commands[end];
      commands.allocator->Reset();
      commands.list->Reset(commands.allocator, nullptr);
      commands.list->EndQuery(queries_, D3D12_QUERY_TYPE_TIMESTAMP, 2 * frame + end);
      if (end) {
        commands.list->ResolveQueryData(queries_, D3D12_QUERY_TYPE_TIMESTAMP, 2 * frame, 2,
                                        readback_, 16 * std::uint64_t(frame));
      }
      commands.list->Close();
    }
    ID3D12CommandList* lists[] = {slot.commands[0].list, context.readback_list(),
                                  slot.commands[1].list};
    ID3D12CommandQueue* queue = provider_->GetDirectQueue();
    queue->ExecuteCommandLists(3, lists);
    SignalAfterPrevious(queue, fence_, next_fence_ - 1, next_fence_);
    context.SetReadbackSubmitted(fence_, next_fence_);
    slot.fence_value = next_fence_++;
  }

  // The GPU milliseconds of each frame, once all of them have run.
  std::vector<double> Milliseconds(int frames) {
    WaitForFenceValue(fence_, next_fence_ - 1);
    std::vector<double> result;
    void* mapped = nullptr;
    if (FAILED(readback_->Map(0, nullptr, &mapped)) || !frequency_) return result;
    const auto* ticks = static_cast<const std::uint64_t*>(mapped);
    for (int i = 0; i < frames; ++i) {
      if (ticks[2 * i + 1] > ticks[2 * i]) {
        result.push_back(double(ticks[2 * i + 1] - ticks[2 * i]) * 1000.0 / double(frequency_));
      }
    }
    readback_->Unmap(0, nullptr);
    return result;
  }

 private:
  struct Commands {
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
  };
  struct Slot {
    std::array<Commands, 2> commands;  // the start timestamp's, the end timestamp's
    std::uint64_t fence_value = 0;
  };

  D3D12Provider* provider_ = nullptr;
  ID3D12QueryHeap* queries_ = nullptr;
  ID3D12Resource* readback_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  std::uint64_t next_fence_ = 1;
  std::uint64_t frequency_ = 0;
  std::array<Slot, 4> slots_;
};

// Fills the guest output once; the frames after it leave the texture as it is.
bool FillOnce(D3D12Provider& provider, D3D12GuestOutputRefreshContext& context) {
  ID3D12Device* device = provider.GetDevice();
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12DescriptorHeap* heap = nullptr;
  ID3D12Fence* fence = nullptr;
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
  heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  heap_desc.NumDescriptors = 1;
  bool filled = false;
  if (SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                               IID_ID3D12CommandAllocator,
                                               reinterpret_cast<void**>(&allocator))) &&
      SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                          IID_ID3D12GraphicsCommandList,
                                          reinterpret_cast<void**>(&list))) &&
      SUCCEEDED(device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                             reinterpret_cast<void**>(&heap))) &&
      SUCCEEDED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                    reinterpret_cast<void**>(&fence)))) {
    const D3D12_CPU_DESCRIPTOR_HANDLE view = GetCpuHandleForHeapStart(heap);
    device->CreateRenderTargetView(context.resource(), nullptr, view);
    const D3D12_RESOURCE_BARRIER to_target =
        Transition(context.resource(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                   D3D12_RESOURCE_STATE_RENDER_TARGET);
    list->ResourceBarrier(1, &to_target);
    list->ClearRenderTargetView(view, kPictureColor, 0, nullptr);
    const D3D12_RESOURCE_BARRIER back =
        Transition(context.resource(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                   D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &back);
    if (SUCCEEDED(list->Close())) {
      ID3D12CommandList* lists[] = {list};
      provider.GetDirectQueue()->ExecuteCommandLists(1, lists);
      filled = SUCCEEDED(provider.GetDirectQueue()->Signal(fence, 1));
      if (filled) WaitForFenceValue(fence, 1);
    }
  }
  ReleaseAndClear(fence);
  ReleaseAndClear(heap);
  ReleaseAndClear(list);
  ReleaseAndClear(allocator);
  return filled;
}

struct Samples {
  std::vector<double> frame;
  std::vector<double> present;
  int failed_refreshes = 0;
};

// The game's part: refreshes at the deadlines, then asks the UI thread to end the loop.
void PlayFrames(SDLWindowedAppContext& context, D3D12Provider& provider, Presenter& presenter,
                GpuTimer& gpu, int frames, Samples& samples) {
  bool filled = false;
  Clock::time_point previous{};
  const Clock::time_point start = Clock::now();
  for (int frame = 0; frame < kWarmUpFrames + frames; ++frame) {
    std::this_thread::sleep_until(start + kFramePeriod * (frame + 1));
    const bool measured = frame >= kWarmUpFrames;
    const int timed = frame - kWarmUpFrames;
    const Clock::time_point refresh_start = Clock::now();
    const bool refreshed = presenter.RefreshGuestOutput(
        kWidth, kHeight, kWidth, kHeight, [&](GuestOutputRefreshContext& base) {
          auto& output = static_cast<D3D12GuestOutputRefreshContext&>(base);
          if (!filled) filled = FillOnce(provider, output);
          if (measured) gpu.Submit(timed, output);
          output.is_8bpc_out_ref() = true;
          return filled;
        });
    const Clock::time_point now = Clock::now();
    if (measured) {
      samples.present.push_back(Ms(now - refresh_start));
      if (previous != Clock::time_point{}) samples.frame.push_back(Ms(now - previous));
      if (!refreshed) ++samples.failed_refreshes;
    }
    previous = now;
  }
  context.CallInUIThread([&context] { context.QuitFromUIThread(0); });
}

void Print(const char* name, const std::array<double, 3>& p, std::size_t count) {
  std::printf("%s ms p50/p90/p99 %.2f/%.2f/%.2f (%zu frames)", name, p[0], p[1], p[2], count);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultFrames;
  SDLWindowedAppContext context;
  if (!context.Initialize()) return 1;
  std::unique_ptr<D3D12Provider> provider = D3D12Provider::Create();
  if (!provider) {
    std::fprintf(stderr, "present_floor_bench: no Direct3D 12 device\n");
    return 1;
  }
  std::unique_ptr<Presenter> presenter = provider->CreatePresenter(nullptr);
  std::unique_ptr<Window> window = Window::Create(context, "present floor", kWidth, kHeight);
  GpuTimer gpu;
  if (!presenter || !window->Open() || !gpu.Create(*provider, frames)) {
    std::fprintf(stderr, "present_floor_bench: no presenter, window or GPU timer\n");
    return 1;
  }
  window->SetPresenter(presenter.get());

  Samples samples;
  std::thread game([&] { PlayFrames(context, *provider, *presenter, gpu, frames, samples); });
  context.RunMainMessageLoop();
  game.join();
  const std::uint64_t painted = window->painted_frame_count();
  const std::vector<double> gpu_ms = gpu.Milliseconds(frames);
  window->SetPresenter(nullptr);
  window.reset();
  presenter.reset();

  std::printf("floor: ");
  Print("frame", Percentiles(samples.frame), samples.frame.size());
  std::printf(", ");
  Print("present", Percentiles(samples.present), samples.present.size());
  std::printf(", ");
  Print("gpu", Percentiles(gpu_ms), gpu_ms.size());
  std::printf(", %llu paints\n", static_cast<unsigned long long>(painted));
  if (samples.failed_refreshes) {
    std::fprintf(stderr, "present_floor_bench: %d refreshes failed\n", samples.failed_refreshes);
    return 1;
  }
  return 0;
}
