// Makes one call of one ID3D12Device method fail, for tests of creation failures on the real
// device: the device's vtable pointer is pointed at a copy whose slot for the method counts the
// calls and answers the chosen one (and as many after it as asked) with E_OUTOFMEMORY; the others
// go to vkd3d. One fault at a time; the device gets its own vtable back when the fault is
// destroyed.
#pragma once

#include <cstddef>
#include <vector>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native::testing {

namespace detail {

struct FaultState {
  void* original = nullptr;
  int calls_until_failure = 0;
  int failures_left = 0;
};

inline FaultState& CurrentFault() {
  static FaultState state;
  return state;
}

template <typename Method>
struct FailingCall;

template <typename... Args>
struct FailingCall<HRESULT (STDMETHODCALLTYPE ID3D12Device::*)(Args...)> {
  using Function = HRESULT(STDMETHODCALLTYPE*)(ID3D12Device*, Args...);
  static HRESULT STDMETHODCALLTYPE Call(ID3D12Device* self, Args... args) {
    FaultState& fault = CurrentFault();
    if (--fault.calls_until_failure <= 0 && fault.failures_left > 0) {
      --fault.failures_left;
      return E_OUTOFMEMORY;
    }
    return reinterpret_cast<Function>(fault.original)(self, args...);
  }
};

}  // namespace detail

class DeviceFault {
 public:
  // Call number `call` (from 1) of the method fails, and the failures - 1 calls after it.
  template <typename Method>
  DeviceFault(ID3D12Device* device, Method method, int call, int failures = 1) : device_(device) {
    using rex::ui::d3d12::detail::VirtualSlot;
    // GetAdapterLuid is the interface's last method.
    const std::size_t slots = VirtualSlot(&ID3D12Device::GetAdapterLuid) + 1;
    original_ = *reinterpret_cast<void***>(device);
    vtable_.assign(original_, original_ + slots);
    const std::size_t slot = VirtualSlot(method);
    detail::CurrentFault() = {vtable_[slot], call, failures};
    vtable_[slot] = reinterpret_cast<void*>(&detail::FailingCall<Method>::Call);
    *reinterpret_cast<void***>(device) = vtable_.data();
  }
  ~DeviceFault() { *reinterpret_cast<void***>(device_) = original_; }
  DeviceFault(const DeviceFault&) = delete;
  DeviceFault& operator=(const DeviceFault&) = delete;

 private:
  ID3D12Device* device_;
  void** original_ = nullptr;
  std::vector<void*> vtable_;
};

}  // namespace tw::native::testing
