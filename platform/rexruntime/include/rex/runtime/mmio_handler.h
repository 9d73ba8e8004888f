// The MMIO ranges of guest memory (the GPU register window) and their callbacks.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace rex::runtime {

// (runtime context, callback context, guest address); the runtime context is always null.
using MMIOReadCallback = uint32_t (*)(void* ppc_context, void* callback_context, uint32_t addr);
using MMIOWriteCallback = void (*)(void* ppc_context, void* callback_context, uint32_t addr,
                                   uint32_t value);

class MMIOHandler {
 public:
  MMIOHandler();
  ~MMIOHandler();
  MMIOHandler(const MMIOHandler&) = delete;
  MMIOHandler& operator=(const MMIOHandler&) = delete;

  // The handler of the newest guest memory; null while none exists.
  static MMIOHandler* global_handler();

  // A range matches an address when (address & mask) == (base & mask) and it lies in
  // [base, base + size]. False when it overlaps a registered range.
  bool RegisterRange(uint32_t base, uint32_t mask, uint32_t size, void* context,
                     MMIOReadCallback read_callback, MMIOWriteCallback write_callback);

  // Always stores a value (0 outside every range; the first 16 such addresses are logged); true in
  // a range.
  bool CheckLoad(uint32_t address, uint32_t* out_value);
  // Performs the store in a range; false outside (logged like loads).
  bool CheckStore(uint32_t address, uint32_t value);

 private:
  struct Range {
    uint32_t base;
    uint32_t mask;
    uint32_t size;
    void* context;
    MMIOReadCallback read;
    MMIOWriteCallback write;
  };
  const Range* Find(uint32_t address) const;

  mutable std::shared_mutex mutex_;
  std::vector<Range> ranges_;
};

}  // namespace rex::runtime
