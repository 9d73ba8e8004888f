// MMIO ranges and the global handler the generated code asks.
#include "rex/runtime/mmio_handler.h"

#include <atomic>
#include <mutex>

#include "core/internal_log.h"
#include "core/memory_internal.h"

namespace rex::runtime {
namespace {

// Not owned: the guest memory that created the handler publishes it and clears it again. Atomic,
// so that it can be read without a lock.
std::atomic<MMIOHandler*> global_mmio_handler{nullptr};
// Accesses outside every range are logged this many times per process.
std::atomic<int> unmapped_logs_left{16};

void LogUnmapped(const char* what, uint32_t address) {
  // fetch_sub returns the count before the subtraction: 16 down to 1 are logged, and the next call
  // sees 0. Loads and stores share the count.
  if (unmapped_logs_left.fetch_sub(1) > 0) {
    RuntimeLog(spdlog::level::warn, "MMIO {} at {:08X} outside every range", what, address);
  }
}

}  // namespace

void SetGlobalMMIOHandler(MMIOHandler* handler) { global_mmio_handler.store(handler); }

void ClearGlobalMMIOHandler(MMIOHandler* handler) {
  // If a newer memory has installed its own handler meanwhile, the comparison fails and that one
  // stays.
  global_mmio_handler.compare_exchange_strong(handler, nullptr);
}

MMIOHandler::MMIOHandler() = default;
MMIOHandler::~MMIOHandler() = default;

MMIOHandler* MMIOHandler::global_handler() { return global_mmio_handler.load(); }

bool MMIOHandler::RegisterRange(uint32_t base, uint32_t mask, uint32_t size, void* context,
                                MMIOReadCallback read_callback, MMIOWriteCallback write_callback) {
  std::unique_lock lock(mutex_);
  uint64_t end = uint64_t(base) + size;
  for (const Range& r : ranges_) {
    // Both ends are inclusive, as in Find: base 0x1000 with size 0xFFF reaches 0x1FFF, so a range
    // at 0x2000 is accepted and one at 0x1FFF is refused.
    if (base <= uint64_t(r.base) + r.size && r.base <= end) return false;
  }
  ranges_.push_back({base, mask, size, context, read_callback, write_callback});
  return true;
}

// The caller holds the lock and copies what it needs before letting go, as the pointer leads into
// the list that RegisterRange extends.
const MMIOHandler::Range* MMIOHandler::Find(uint32_t address) const {
  for (const Range& r : ranges_) {
    if ((address & r.mask) == (r.base & r.mask) && address >= r.base &&
        address - r.base <= r.size) {
      return &r;
    }
  }
  return nullptr;
}

// The callback runs after the lock is released, so it may itself register a range without a
// deadlock.
bool MMIOHandler::CheckLoad(uint32_t address, uint32_t* out_value) {
  MMIOReadCallback read = nullptr;
  void* context = nullptr;
  {
    std::shared_lock lock(mutex_);
    if (const Range* r = Find(address)) {
      read = r->read;
      context = r->context;
    }
  }
  // A range registered without a read callback is treated like no range: the load gives 0 and
  // false.
  if (!read) {
    *out_value = 0;
    LogUnmapped("load", address);
    return false;
  }
  *out_value = read(nullptr, context, address);
  return true;
}

bool MMIOHandler::CheckStore(uint32_t address, uint32_t value) {
  MMIOWriteCallback write = nullptr;
  void* context = nullptr;
  {
    std::shared_lock lock(mutex_);
    if (const Range* r = Find(address)) {
      write = r->write;
      context = r->context;
    }
  }
  // Without a write callback the value is dropped, and false tells the caller so.
  if (!write) {
    LogUnmapped("store", address);
    return false;
  }
  write(nullptr, context, address, value);
  return true;
}

}  // namespace rex::runtime
