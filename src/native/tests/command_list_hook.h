// Runs a test's function at the next call of one ID3D12GraphicsCommandList method of one list,
// with the call's arguments, before the method itself runs: the list's vtable pointer is pointed
// at a copy whose slot for the method goes through the hook. The list gets its own vtable back at
// that call (vkd3d executes only lists with its own vtable) or when the hook is destroyed. One
// hook per method type at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "rex/ui/d3d12/d3d12_api.h"

namespace tw::native::testing {

template <typename Method>
class CommandListHook;

template <typename... Args>
class CommandListHook<void (STDMETHODCALLTYPE ID3D12GraphicsCommandList::*)(Args...)> {
 public:
  using Method = void (STDMETHODCALLTYPE ID3D12GraphicsCommandList::*)(Args...);

  CommandListHook(ID3D12GraphicsCommandList* list, Method method,
                  std::function<void(Args...)> before)
      : list_(list) {
    using rex::ui::d3d12::detail::VirtualSlot;
    // ExecuteIndirect is the interface's last method.
    const std::size_t slots = VirtualSlot(&ID3D12GraphicsCommandList::ExecuteIndirect) + 1;
    original_vtable_ = *reinterpret_cast<void***>(list);
    vtable_.assign(original_vtable_, original_vtable_ + slots);
    const std::size_t slot = VirtualSlot(method);
    State() = {vtable_[slot], original_vtable_, std::move(before)};
    vtable_[slot] = reinterpret_cast<void*>(&Call);
    *reinterpret_cast<void***>(list) = vtable_.data();
  }
  ~CommandListHook() {
    if (*reinterpret_cast<void***>(list_) == vtable_.data()) {
      *reinterpret_cast<void***>(list_) = original_vtable_;
    }
    State() = {};
  }
  CommandListHook(const CommandListHook&) = delete;
  CommandListHook& operator=(const CommandListHook&) = delete;

 private:
  using Function = void(STDMETHODCALLTYPE*)(ID3D12GraphicsCommandList*, Args...);
  struct HookState {
    void* original = nullptr;
    void** original_vtable = nullptr;
    std::function<void(Args...)> before;
  };
  static HookState& State() {
    static HookState state;
    return state;
  }
  static void STDMETHODCALLTYPE Call(ID3D12GraphicsCommandList* self, Args... args) {
    *reinterpret_cast<void***>(self) = State().original_vtable;
    State().before(args...);
    reinterpret_cast<Function>(State().original)(self, args...);
  }

  ID3D12GraphicsCommandList* list_;
  void** original_vtable_ = nullptr;
  std::vector<void*> vtable_;
};

template <typename Method, typename Before>
CommandListHook(ID3D12GraphicsCommandList*, Method, Before) -> CommandListHook<Method>;

}  // namespace tw::native::testing
