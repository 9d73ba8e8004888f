// Makes calls of one method of a Direct3D 12 device or queue fail, for tests of failures on the
// real device: the object's vtable pointer is pointed at a copy whose slot for the method counts
// the calls and answers the chosen one (and as many after it as asked) with E_OUTOFMEMORY; the
// others go to vkd3d. One fault at a time; the object gets its own vtable back when the fault is
// destroyed.
#pragma once

#include <cstddef>
#include <vector>

#include "rex/ui/d3d12/d3d12_api.h"

namespace rex::test {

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

// The vtable slots of an interface, up to its last method.
template <typename Interface>
std::size_t VtableSlots();
template <>
inline std::size_t VtableSlots<ID3D12Device>() {
  return rex::ui::d3d12::detail::VirtualSlot(&ID3D12Device::GetAdapterLuid) + 1;
}
template <>
inline std::size_t VtableSlots<ID3D12CommandQueue>() {
  return rex::ui::d3d12::detail::VirtualSlot(&ID3D12CommandQueue::GetDesc) + 1;
}

template <typename Method>
struct FailingCall;

template <typename Interface, typename... Args>
struct FailingCall<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using Function = HRESULT(STDMETHODCALLTYPE*)(Interface*, Args...);
  static HRESULT STDMETHODCALLTYPE Call(Interface* self, Args... args) {
    FaultState& fault = CurrentFault();
    if (--fault.calls_until_failure <= 0 && fault.failures_left > 0) {
      --fault.failures_left;
      return E_OUTOFMEMORY;
    }
    return reinterpret_cast<Function>(fault.original)(self, args...);
  }
};

}  // namespace detail

template <typename Interface>
class MethodFault {
 public:
  // Call number `call` (from 1) of the method fails, and the failures - 1 calls after it.
  template <typename Method>
  MethodFault(Interface* object, Method method, int call, int failures = 1) : object_(object) {
    original_ = *reinterpret_cast<void***>(object);
    vtable_.assign(original_, original_ + detail::VtableSlots<Interface>());
    const std::size_t slot = rex::ui::d3d12::detail::VirtualSlot(method);
    detail::CurrentFault() = {vtable_[slot], call, failures};
    vtable_[slot] = reinterpret_cast<void*>(&detail::FailingCall<Method>::Call);
    *reinterpret_cast<void***>(object) = vtable_.data();
  }
  ~MethodFault() { *reinterpret_cast<void***>(object_) = original_; }
  MethodFault(const MethodFault&) = delete;
  MethodFault& operator=(const MethodFault&) = delete;

 private:
  Interface* object_;
  void** original_ = nullptr;
  std::vector<void*> vtable_;
};

}  // namespace rex::test
