// Guest memory: one 4 GiB + 4 KiB host reservation holding the guest address space, its heaps,
// the MMIO ranges and the write watch on physical memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rex/runtime/mmio_handler.h"

namespace rex::memory {

// Physical memory: 512 MiB seen through the views at 0xA0000000, 0xC0000000 and 0xE0000000.
inline constexpr uint32_t kPhysicalMemorySize = 0x20000000;
inline constexpr uint32_t kPageSize = 0x1000;

// A range of the guest address space with its page size and allocations.
class BaseHeap {
 public:
  BaseHeap(uint8_t* membase, uint32_t heap_base, uint32_t heap_size, uint32_t page_size,
           uint32_t host_address_offset, bool physical);
  BaseHeap(const BaseHeap&) = delete;
  BaseHeap& operator=(const BaseHeap&) = delete;

  uint32_t heap_base() const { return heap_base_; }
  uint32_t heap_size() const { return heap_size_; }
  uint32_t page_size() const { return page_size_; }
  // Added to membase + address to find the host byte: 0x1000 from 0xE0000000 up, else 0.
  uint32_t host_address_offset() const { return host_address_offset_; }
  bool is_physical() const { return physical_; }
  bool Contains(uint32_t address) const {
    return address >= heap_base_ && address - heap_base_ < heap_size_;
  }

  // Allocates and commits size bytes (rounded up to pages) at the lowest free place aligned to
  // alignment (at least a page); false when the heap has no room.
  bool Alloc(uint32_t size, uint32_t alignment, uint32_t* out_address);
  // Allocates and commits exactly [address, address + size) rounded out to pages; false when
  // any of it is taken or outside the heap.
  bool AllocFixed(uint32_t address, uint32_t size);
  // Frees the allocation that starts at address; false when there is none.
  bool Release(uint32_t address);
  // True when [address, address + size) lies inside allocations.
  bool IsAllocated(uint32_t address, uint32_t size) const;

 private:
  bool Commit(uint32_t address, uint32_t size);
  void Decommit(uint32_t address, uint32_t size);

  uint8_t* membase_;
  uint32_t heap_base_;
  uint32_t heap_size_;
  uint32_t page_size_;
  uint32_t host_address_offset_;
  bool physical_;
  mutable std::mutex mutex_;
  std::vector<std::pair<uint32_t, uint32_t>> allocations_;  // (start, size), sorted
};

// Called on the writing thread when guest code writes into watched physical memory, with the
// written page (physical address, length); returns the page-aligned physical range whose watch
// ends. The written page itself always becomes writable again; every other watched page outside
// the returned range stays watched. The written page is writable while the callback runs; a
// watched page it writes is told about after it returns.
using PhysicalMemoryInvalidationCallback = std::pair<uint32_t, uint32_t> (*)(
    void* context, uint32_t physical_address, uint32_t length, bool exact);

class WriteWatch;

class Memory {
 public:
  Memory();
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Reserves the address space and maps physical memory; false (logged) on failure.
  bool Initialize();

  // Host address of guest address 0.
  uint8_t* virtual_membase() const { return membase_; }
  // Host address of a guest address by the heap rule (no heap: no offset).
  uint8_t* TranslateVirtual(uint32_t address) const;
  template <typename T>
  T TranslateVirtual(uint32_t address) const {
    return reinterpret_cast<T>(TranslateVirtual(address));
  }
  // Host address of a physical address (below 0x20000000).
  uint8_t* TranslatePhysical(uint32_t physical_address) const;
  // The physical address behind a guest address of a physical view, else the address itself.
  static uint32_t GetPhysicalAddress(uint32_t address);

  // The heap that holds the address; null for the MMIO window and unmapped ranges.
  BaseHeap* LookupHeap(uint32_t address) const;
  // The heap of user allocations (0x40000000 up, 64 KiB pages); stacks and kernel objects.
  BaseHeap* virtual_heap() const { return heaps_[1].get(); }
  // The image heap (0x80000000 up).
  BaseHeap* image_heap() const { return heaps_[2].get(); }
  // The physical heap of the view at 0xA0000000.
  BaseHeap* physical_heap() const { return heaps_[4].get(); }

  // Registers an MMIO range; the generated code reaches it through MMIOHandler::CheckLoad and
  // CheckStore. False when the handler does not exist.
  bool AddVirtualMappedRange(uint32_t virtual_address, uint32_t mask, uint32_t size, void* context,
                             runtime::MMIOReadCallback read_callback,
                             runtime::MMIOWriteCallback write_callback);
  runtime::MMIOHandler* mmio_handler() const { return mmio_handler_.get(); }

  // Registers a callback run on writes into watched physical memory; returns its handle, null
  // when this memory has no write watch (before Initialize, or past the instance limit).
  void* RegisterPhysicalMemoryInvalidationCallback(PhysicalMemoryInvalidationCallback callback,
                                                   void* callback_context);
  void UnregisterPhysicalMemoryInvalidationCallback(void* handle);
  // Watches the physical pages of [physical_address, + length) for writes through every view
  // (with invalidation notifications); data providers are not supported and ignored. Without a
  // write watch nothing is armed.
  void EnablePhysicalMemoryAccessCallbacks(uint32_t physical_address, uint32_t length,
                                           bool enable_invalidation_notifications,
                                           bool enable_data_providers);

 private:
  // The write watch (write_watch.cpp): none before Initialize, and none past the number of
  // memories the fault handler can search.
  void CreateWriteWatch();
  void ReleaseWriteWatch();
  void Unmap();

  uint8_t* membase_ = nullptr;
  int physical_fd_ = -1;
  std::unique_ptr<BaseHeap> heaps_[7];
  std::unique_ptr<runtime::MMIOHandler> mmio_handler_;
  std::unique_ptr<WriteWatch> watch_;
};

}  // namespace rex::memory
