// Guest memory: the reservation, the physical views and the heaps.
#include "rex/memory/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/internal_log.h"
#include "core/memory_internal.h"

namespace rex::memory {
namespace {

// The view at 0xE0000000 starts 4 KiB on, so its mapping reaches the end of the reservation.
constexpr uint64_t kPhysicalFileSize = kPhysicalMemorySize + 0x1000ull;

// Works in 64 bits but returns 32, so a value in the last partial step below 4 GiB comes back as
// 0. `alignment` must be a power of two.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return static_cast<uint32_t>((uint64_t(value) + alignment - 1) & ~uint64_t(alignment - 1));
}

}  // namespace

BaseHeap::BaseHeap(uint8_t* membase, uint32_t heap_base, uint32_t heap_size, uint32_t page_size,
                   uint32_t host_address_offset, bool physical)
    : membase_(membase),
      heap_base_(heap_base),
      heap_size_(heap_size),
      page_size_(page_size),
      host_address_offset_(host_address_offset),
      physical_(physical) {}

// First fit: walks the sorted blocks from the bottom of the heap and takes the lowest gap that
// holds the rounded size at the wanted alignment.
bool BaseHeap::Alloc(uint32_t size, uint32_t alignment, uint32_t* out_address) {
  if (size == 0) return false;
  alignment = std::max(alignment, page_size_);
  if (alignment & (alignment - 1)) return false;
  uint64_t rounded = AlignUp(size, page_size_);
  // With 4 KiB pages, a size of 0xFFFFF001 rounds up to 4 GiB and is cut to 0; one byte more than
  // the heap fits no gap, so the search fails.
  if (rounded == 0) rounded = uint64_t(heap_size_) + 1;  // wrapped: too large
  std::lock_guard lock(mutex_);
  uint64_t candidate = AlignUp(heap_base_, alignment);
  const uint64_t heap_end = uint64_t(heap_base_) + heap_size_;
  // One pass more than there are blocks: the last one tries the space between the last block and
  // the end of the heap.
  for (size_t i = 0; i <= allocations_.size(); ++i) {
    uint64_t gap_end = i < allocations_.size() ? allocations_[i].first : heap_end;
    if (candidate + rounded <= gap_end) {
      auto address = static_cast<uint32_t>(candidate);
      // Committed before it is listed, so a failed commit leaves the list as it was.
      if (!Commit(address, static_cast<uint32_t>(rounded))) return false;
      allocations_.insert(allocations_.begin() + i, {address, static_cast<uint32_t>(rounded)});
      *out_address = address;
      return true;
    }
    if (i < allocations_.size()) {
      uint64_t end = uint64_t(allocations_[i].first) + allocations_[i].second;
      // A block at 0x1000 of length 0x1000 ends at 0x2000; with an alignment of 0x10000 the next
      // candidate is 0x10000. It may lie beyond the next block's start, and then the gap test
      // fails by itself.
      candidate = (end + alignment - 1) & ~uint64_t(alignment - 1);
    }
  }
  return false;
}

// Takes every page the range touches: 0x1234 with size 0x1000 and 4 KiB pages becomes 0x1000 to
// 0x3000. Fails if any of those pages is already taken.
bool BaseHeap::AllocFixed(uint32_t address, uint32_t size) {
  if (size == 0) return false;
  uint64_t start = address & ~uint64_t(page_size_ - 1);
  uint64_t end = (uint64_t(address) + size + page_size_ - 1) & ~uint64_t(page_size_ - 1);
  if (start < heap_base_ || end > uint64_t(heap_base_) + heap_size_) return false;
  std::lock_guard lock(mutex_);
  // The first block starting at or after `start`. As blocks are sorted and do not overlap, only
  // this one and the one before it need checking.
  auto it = std::lower_bound(allocations_.begin(), allocations_.end(),
                             std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(start), 0));
  if (it != allocations_.end() && it->first < end) return false;
  if (it != allocations_.begin()) {
    auto prev = std::prev(it);
    if (uint64_t(prev->first) + prev->second > start) return false;
  }
  auto length = static_cast<uint32_t>(end - start);
  if (!Commit(static_cast<uint32_t>(start), length)) return false;
  allocations_.insert(it, {static_cast<uint32_t>(start), length});
  return true;
}

// Takes only the start of a block as it is listed, which for AllocFixed is the address rounded
// down to a page. The lock is held until the entry is gone, so no other allocation gets the pages
// halfway.
bool BaseHeap::Release(uint32_t address) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(allocations_.begin(), allocations_.end(),
                         [address](const auto& a) { return a.first == address; });
  if (it == allocations_.end()) return false;
  Decommit(it->first, it->second);
  allocations_.erase(it);
  return true;
}

// The range must lie within a single block; one that spans two adjacent blocks counts as not
// allocated.
bool BaseHeap::IsAllocated(uint32_t address, uint32_t size) const {
  uint64_t end = uint64_t(address) + size;
  std::lock_guard lock(mutex_);
  for (const auto& [start, length] : allocations_) {
    if (address >= start && end <= uint64_t(start) + length) return true;
  }
  return false;
}

bool BaseHeap::Commit(uint32_t address, uint32_t size) {
  // Physical memory is always mapped: its views share one sparse file.
  if (physical_) return true;
  // The reservation starts without access; this opens the pages. Callers pass page-rounded
  // addresses and sizes, as mprotect needs a page-aligned start.
  if (mprotect(membase_ + address + host_address_offset_, size, PROT_READ | PROT_WRITE) != 0) {
    RuntimeLog(spdlog::level::err, "Guest memory: committing {:08X}+{:X} failed: {}", address, size,
               std::strerror(errno));
    return false;
  }
  return true;
}

void BaseHeap::Decommit(uint32_t address, uint32_t size) {
  uint8_t* host = membase_ + address + host_address_offset_;
  if (physical_) {
    // The views map a shared file, whose contents MADV_DONTNEED would not discard, so the bytes
    // are cleared by hand. The zeros show through the other views too.
    std::memset(host, 0, size);
    return;
  }
  // Drops the private pages, so the next commit of this range finds zeros; without access, a late
  // use of the released block faults.
  madvise(host, size, MADV_DONTNEED);
  mprotect(host, size, PROT_NONE);
}

// Copes with a partly finished Initialize, as each step checks that its part exists. The write
// watch and the checked reservation go while the addresses are still mapped.
void Memory::Unmap() {
  if (mmio_handler_) runtime::ClearGlobalMMIOHandler(mmio_handler_.get());
  if (membase_) {
    ReleaseWriteWatch();
    RemoveCheckedReservation(membase_);
    // Also removes the physical views, which were mapped inside the reservation.
    munmap(membase_, kReservationSize);
    membase_ = nullptr;
  }
  if (physical_fd_ >= 0) close(physical_fd_);
  physical_fd_ = -1;
}

bool Memory::Initialize() {
  if (membase_) return true;
  // Address space only: nothing is accessible until a heap commits it or a view is mapped over it.
  void* reservation = mmap(nullptr, kReservationSize, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reservation == MAP_FAILED) {
    RuntimeLog(spdlog::level::err, "Guest memory: reserving 4 GiB failed: {}",
               std::strerror(errno));
    return false;
  }
  membase_ = static_cast<uint8_t*>(reservation);
  AddCheckedReservation(membase_);

  physical_fd_ = memfd_create("rex-physical-memory", MFD_CLOEXEC);
  if (physical_fd_ < 0 || ftruncate(physical_fd_, kPhysicalFileSize) != 0) {
    RuntimeLog(spdlog::level::err, "Guest memory: physical memory file failed: {}",
               std::strerror(errno));
    return false;
  }
  for (uint32_t view : kPhysicalViews) {
    uint64_t length = view == 0xE0000000 ? kPhysicalFileSize : kPhysicalMemorySize;
    // MAP_FIXED replaces that part of the reservation. All views start at file offset 0, so a
    // write through one is seen through the others.
    void* mapped = mmap(membase_ + view, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                        physical_fd_, 0);
    if (mapped == MAP_FAILED) {
      RuntimeLog(spdlog::level::err, "Guest memory: mapping the view at {:08X} failed: {}", view,
                 std::strerror(errno));
      return false;
    }
  }

  // Arguments are base, size, page size, host offset and whether the heap is physical. Addresses
  // 0x7F000000 to 0x7FFFFFFF belong to no heap.
  heaps_[0] = std::make_unique<BaseHeap>(membase_, 0x00000000, 0x40000000, 0x1000, 0, false);
  heaps_[1] = std::make_unique<BaseHeap>(membase_, 0x40000000, 0x3F000000, 0x10000, 0, false);
  heaps_[2] = std::make_unique<BaseHeap>(membase_, 0x80000000, 0x10000000, 0x10000, 0, false);
  heaps_[3] = std::make_unique<BaseHeap>(membase_, 0x90000000, 0x10000000, 0x1000, 0, false);
  heaps_[4] = std::make_unique<BaseHeap>(membase_, 0xA0000000, 0x20000000, 0x10000, 0, true);
  heaps_[5] = std::make_unique<BaseHeap>(membase_, 0xC0000000, 0x20000000, 0x1000000, 0, true);
  heaps_[6] = std::make_unique<BaseHeap>(membase_, 0xE0000000, 0x20000000, 0x1000, 0x1000, true);

  mmio_handler_ = std::make_unique<runtime::MMIOHandler>();
  runtime::SetGlobalMMIOHandler(mmio_handler_.get());
  CreateWriteWatch();
  return true;
}

// Guest 0xE0000000 lands at host offset 0xE0001000 because of the top heap's shift; an address in
// no heap is translated without one.
uint8_t* Memory::TranslateVirtual(uint32_t address) const {
  BaseHeap* heap = LookupHeap(address);
  return membase_ + address + (heap ? heap->host_address_offset() : 0);
}

uint8_t* Memory::TranslatePhysical(uint32_t physical_address) const {
  return membase_ + 0xA0000000u + (physical_address & (kPhysicalMemorySize - 1));
}

// The top view is shifted by 4 KiB, so guest 0xE0000000 is physical 0x1000, while 0xA0000000 and
// 0xC0000000 are both physical 0. Addresses below the views come back unchanged.
uint32_t Memory::GetPhysicalAddress(uint32_t address) {
  if (address >= 0xE0000000) return (address & (kPhysicalMemorySize - 1)) + 0x1000;
  if (address >= 0xA0000000) return address & (kPhysicalMemorySize - 1);
  return address;
}

// The heaps do not overlap, so the first match is the only one. Null for an address in none of
// them.
BaseHeap* Memory::LookupHeap(uint32_t address) const {
  for (const auto& heap : heaps_) {
    if (heap && heap->Contains(address)) return heap.get();
  }
  return nullptr;
}

bool Memory::AddVirtualMappedRange(uint32_t virtual_address, uint32_t mask, uint32_t size,
                                   void* context, runtime::MMIOReadCallback read_callback,
                                   runtime::MMIOWriteCallback write_callback) {
  // The handler exists only once Initialize has got through its mappings.
  if (!mmio_handler_) return false;
  return mmio_handler_->RegisterRange(virtual_address, mask, size, context, read_callback,
                                      write_callback);
}

}  // namespace rex::memory
