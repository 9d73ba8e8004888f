// The Win32 services of Direct3D 12 code on vkd3d: events and the "d3d12.dll" and "dxgi.dll"
// libraries.
#include <dlfcn.h>

#include <chrono>
#include <cwchar>
#include <thread>

#include "dxgi_module.h"
#include "rex/ui/d3d12/d3d12_api.h"

extern "C" {
// vkd3d-utils' events (vkd3d_utils.h cannot be included beside DirectX-Headers).
HANDLE vkd3d_create_event(void);
HRESULT vkd3d_signal_event(HANDLE event);
unsigned int vkd3d_wait_event(HANDLE event, unsigned int milliseconds);
void vkd3d_destroy_event(HANDLE event);
}

namespace {

constexpr unsigned int kVkd3dInfinite = ~0u;
constexpr unsigned int kVkd3dWaitObject0 = 0;
constexpr char kVkd3dUtilsLibrary[] = "libvkd3d-utils.so.1";

}  // namespace

HANDLE CreateEventA(void* attributes, BOOL manual_reset, BOOL initial_state, const char* name) {
  HANDLE event = vkd3d_create_event();
  if (event && initial_state) vkd3d_signal_event(event);
  return event;
}

BOOL SetEvent(HANDLE event) { return event && SUCCEEDED(vkd3d_signal_event(event)); }

DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds) {
  if (!event) return 0xFFFFFFFF;
  return vkd3d_wait_event(event, kVkd3dInfinite) == kVkd3dWaitObject0 ? 0 : 0xFFFFFFFF;
}

BOOL CloseHandle(HANDLE event) {
  if (!event) return FALSE;
  vkd3d_destroy_event(event);
  return TRUE;
}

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

void WaitForFenceValue(ID3D12Fence* fence, UINT64 value) {
  // A frame's fence usually completes within the first few yields; longer waits sleep in short
  // steps, which costs at most that step in latency.
  constexpr int kYields = 64;
  constexpr auto kSleepStep = std::chrono::microseconds(100);
  for (int attempt = 0; fence->GetCompletedValue() < value; ++attempt) {
    if (attempt < kYields) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(kSleepStep);
    }
  }
}

HRESULT SignalAfterPrevious(ID3D12CommandQueue* queue, ID3D12Fence* fence, UINT64 previous,
                            UINT64 value) {
  if (previous != 0) WaitForFenceValue(fence, previous);
  return queue->Signal(fence, value);
}

}  // namespace rex::ui::d3d12
