// The Win32 services of Direct3D 12 code on vkd3d (the "d3d12.dll" and "dxgi.dll" libraries),
// and the bounded wait for a fence value.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <thread>
#include <vector>

#include "../core_log.h"
#include "dxgi_module.h"
#include "process_reset.h"
#include "rex/ui/d3d12/d3d12_api.h"

namespace {

constexpr char kVkd3dUtilsLibrary[] = "libvkd3d-utils.so.1";

// The fence wait limit in force, and whether a wait ran out: the GPU then counts as hung.
std::atomic<std::int64_t> fence_wait_limit_ms{rex::ui::d3d12::kFenceWaitLimit.count()};
std::atomic<bool> gpu_hung{false};
const tarnwell::ProcessStateReset reset_fence_waits([] {
  fence_wait_limit_ms.store(rex::ui::d3d12::kFenceWaitLimit.count());
  gpu_hung.store(false);
});

// The objects kept for the GPU, never released: the list itself is never destroyed, so that they
// stay reachable until the process ends.
std::mutex kept_for_gpu_mutex;
std::vector<IUnknown*>& KeptForGpu() {
  static auto* const kept = new std::vector<IUnknown*>();
  return *kept;
}

}  // namespace

HMODULE LoadLibraryW(const wchar_t* name) {
  if (!name) return nullptr;
  if (std::wcscmp(name, L"dxgi.dll") == 0) return rex::ui::d3d12::DxgiModule();
  if (std::wcscmp(name, L"d3d12.dll") != 0) return nullptr;
  return dlopen(kVkd3dUtilsLibrary, RTLD_NOW | RTLD_LOCAL);
}

HMODULE GetModuleHandleW(const wchar_t* name) {
  if (!name) return nullptr;
  if (std::wcscmp(name, L"dxgi.dll") == 0) return rex::ui::d3d12::DxgiModule();
  if (std::wcscmp(name, L"d3d12.dll") != 0) return nullptr;
  return dlopen(kVkd3dUtilsLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  if (module == rex::ui::d3d12::DxgiModule()) return rex::ui::d3d12::DxgiExport(name);
  return dlsym(module, name);
}

namespace rex::ui::d3d12 {

FenceWait WaitForFenceValue(ID3D12Fence* fence, UINT64 value, const std::atomic<bool>* stop,
                            std::chrono::microseconds step) {
  // A frame's fence usually completes within the first few yields; longer waits sleep in short
  // steps, which costs at most a step in latency.
  constexpr int kYields = 64;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(fence_wait_limit_ms.load());
  for (int attempt = 0; fence->GetCompletedValue() < value; ++attempt) {
    if (stop && stop->load()) return FenceWait::kStopped;
    if (gpu_hung.load()) return FenceWait::kGpuHung;
    if (attempt < kYields) {
      std::this_thread::yield();
      continue;
    }
    if (Clock::now() >= deadline) {
      // Only the wait that finds the GPU hung first says so; the others were cut short by it.
      if (gpu_hung.exchange(true)) return FenceWait::kGpuHung;
      log::Error(
          "D3D12: the GPU has not reached fence value {} (it is at {}) within {} ms; it "
          "counts as hung",
          value, fence->GetCompletedValue(), fence_wait_limit_ms.load());
      return FenceWait::kTimedOut;
    }
    std::this_thread::sleep_for(step);
  }
  return FenceWait::kReached;
}

void KeepForTheGpu(IUnknown* object) {
  std::lock_guard lock(kept_for_gpu_mutex);
  KeptForGpu().push_back(object);
}

void SetFenceWaitLimitForTesting(std::chrono::milliseconds limit) {
  fence_wait_limit_ms.store(limit.count());
}

HRESULT SignalAfterPrevious(ID3D12CommandQueue* queue, ID3D12Fence* fence, UINT64 previous,
                            UINT64 value) {
  if (previous != 0 && WaitForFenceValue(fence, previous) != FenceWait::kReached) {
    return DXGI_ERROR_DEVICE_HUNG;
  }
  return queue->Signal(fence, value);
}

}  // namespace rex::ui::d3d12
