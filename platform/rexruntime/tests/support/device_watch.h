// Watches what a Direct3D 12 device makes and what becomes of its command allocators, for tests
// of what may no longer be touched (after a loss): the device's vtable pointer is pointed at a
// copy whose CreateCommandAllocator notes each allocator it makes (with a reference of the
// watch's), and whose CreateCommittedResource counts its calls once Watch ran. Watch points every
// noted allocator at a copy of its vtable whose Reset counts the call and gives the allocator its
// own vtable back before it runs (vkd3d takes only allocators with their own vtable). The device
// and the allocators get their own vtables back when the watch is destroyed. One watch at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "rex/ui/d3d12/d3d12_api.h"

namespace rex::test {

class DeviceWatch {
 public:
  explicit DeviceWatch(ID3D12Device* device) : device_(device) {
    using rex::ui::d3d12::detail::VirtualSlot;
    original_device_vtable_ = *reinterpret_cast<void***>(device);
    device_vtable_.assign(original_device_vtable_,
                          original_device_vtable_ + VirtualSlot(&ID3D12Device::GetAdapterLuid) + 1);
    const std::size_t create_allocator = VirtualSlot(&ID3D12Device::CreateCommandAllocator);
    const std::size_t create_resource = VirtualSlot(&ID3D12Device::CreateCommittedResource);
    create_allocator_ =
        reinterpret_cast<CreateAllocator>(original_device_vtable_[create_allocator]);
    create_resource_ = reinterpret_cast<CreateResource>(original_device_vtable_[create_resource]);
    device_vtable_[create_allocator] = reinterpret_cast<void*>(&OnCreateAllocator);
    device_vtable_[create_resource] = reinterpret_cast<void*>(&OnCreateResource);
    Current() = this;
    *reinterpret_cast<void***>(device) = device_vtable_.data();
  }
  ~DeviceWatch() {
    *reinterpret_cast<void***>(device_) = original_device_vtable_;
    for (ID3D12CommandAllocator* allocator : allocators_) {
      if (*reinterpret_cast<void***>(allocator) == allocator_vtable_.data()) {
        *reinterpret_cast<void***>(allocator) = original_allocator_vtable_;
      }
      allocator->Release();
    }
    Current() = nullptr;
  }
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // An allocator made before the watch.
  void Note(ID3D12CommandAllocator* allocator) {
    allocator->AddRef();
    allocators_.push_back(allocator);
  }
  // From here on allocator resets and resource creations count.
  void Watch() {
    using rex::ui::d3d12::detail::VirtualSlot;
    for (ID3D12CommandAllocator* allocator : allocators_) {
      if (!original_allocator_vtable_) {
        original_allocator_vtable_ = *reinterpret_cast<void***>(allocator);
        const std::size_t reset = VirtualSlot(&ID3D12CommandAllocator::Reset);
        allocator_vtable_.assign(original_allocator_vtable_,
                                 original_allocator_vtable_ + reset + 1);
        reset_ = reinterpret_cast<ResetAllocator>(original_allocator_vtable_[reset]);
        allocator_vtable_[reset] = reinterpret_cast<void*>(&OnReset);
      }
      *reinterpret_cast<void***>(allocator) = allocator_vtable_.data();
    }
    watching_.store(true);
  }
  int allocator_resets() const { return resets_.load(); }
  int resources_created() const { return resources_created_.load(); }
  std::size_t allocators() const { return allocators_.size(); }

 private:
  using CreateAllocator = HRESULT(STDMETHODCALLTYPE*)(ID3D12Device*, D3D12_COMMAND_LIST_TYPE,
                                                      REFIID, void**);
  using CreateResource = HRESULT(STDMETHODCALLTYPE*)(ID3D12Device*, const D3D12_HEAP_PROPERTIES*,
                                                     D3D12_HEAP_FLAGS, const D3D12_RESOURCE_DESC*,
                                                     D3D12_RESOURCE_STATES,
                                                     const D3D12_CLEAR_VALUE*, REFIID, void**);
  using ResetAllocator = HRESULT(STDMETHODCALLTYPE*)(ID3D12CommandAllocator*);

  static DeviceWatch*& Current() {
    static DeviceWatch* watch = nullptr;
    return watch;
  }

  static HRESULT STDMETHODCALLTYPE OnCreateAllocator(ID3D12Device* device,
                                                     D3D12_COMMAND_LIST_TYPE type, REFIID iid,
                                                     void** allocator) {
    DeviceWatch& watch = *Current();
    const HRESULT result = watch.create_allocator_(device, type, iid, allocator);
    if (SUCCEEDED(result) && allocator && *allocator) {
      watch.Note(static_cast<ID3D12CommandAllocator*>(*allocator));
    }
    return result;
  }

  static HRESULT STDMETHODCALLTYPE
  OnCreateResource(ID3D12Device* device, const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags,
                   const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                   const D3D12_CLEAR_VALUE* clear, REFIID iid, void** resource) {
    DeviceWatch& watch = *Current();
    if (watch.watching_.load()) watch.resources_created_.fetch_add(1);
    return watch.create_resource_(device, heap, flags, desc, state, clear, iid, resource);
  }

  static HRESULT STDMETHODCALLTYPE OnReset(ID3D12CommandAllocator* allocator) {
    DeviceWatch& watch = *Current();
    *reinterpret_cast<void***>(allocator) = watch.original_allocator_vtable_;
    watch.resets_.fetch_add(1);
    return watch.reset_(allocator);
  }

  ID3D12Device* device_;
  void** original_device_vtable_ = nullptr;
  std::vector<void*> device_vtable_;
  CreateAllocator create_allocator_ = nullptr;
  CreateResource create_resource_ = nullptr;
  void** original_allocator_vtable_ = nullptr;
  std::vector<void*> allocator_vtable_;
  ResetAllocator reset_ = nullptr;
  std::vector<ID3D12CommandAllocator*> allocators_;
  std::atomic<bool> watching_{false};
  std::atomic<int> resets_{0};
  std::atomic<int> resources_created_{0};
};

}  // namespace rex::test
