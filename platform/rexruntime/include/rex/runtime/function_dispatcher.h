// Finds the host function of a guest address and runs guest functions on a thread's context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rex/ppc/function.h"

namespace rex::memory {
class Memory;
}

namespace rex::runtime {

class ThreadState;

class FunctionDispatcher {
 public:
  // The mapping table must stay valid for the dispatcher's life.
  FunctionDispatcher(memory::Memory* memory, const PPCImageInfo& image);
  FunctionDispatcher(const FunctionDispatcher&) = delete;
  FunctionDispatcher& operator=(const FunctionDispatcher&) = delete;

  memory::Memory* memory() const { return memory_; }
  const PPCImageInfo& image() const { return image_; }
  // Guest address of the indirect-call table: image base + image size.
  uint32_t indirect_table_address() const { return image_.image_base + image_.image_size; }
  // Bytes of the table: one 8-byte entry per code word up to code size + 0x10000.
  uint32_t indirect_table_size() const;

  // The host function that starts at the guest address; null when none does.
  PPCFunc* GetFunction(uint32_t guest_address) const;
  // Writes the host pointer of every mapping entry into the indirect-call table (the table's
  // memory must be committed); returns the number of entries written.
  size_t FillIndirectTable();

  // Runs the guest function at address on the thread's context with args in r3 up (at most 8),
  // then restores the context as it was; returns r3 after the call (0 when there is no function:
  // logged as a warning, for the first few such calls of the process).
  uint64_t Execute(ThreadState* thread_state, uint32_t address, const uint64_t* args,
                   size_t arg_count);
  // The same for a guest interrupt callback.
  uint64_t ExecuteInterrupt(ThreadState* thread_state, uint32_t address, const uint64_t* args,
                            size_t arg_count);

 private:
  memory::Memory* memory_;
  PPCImageInfo image_;
  size_t mapping_count_ = 0;
};

// The stub ResolveIndirectFunction returns for an unknown target: logs the target (the context's
// pending indirect target) at critical, flushes the logs and ends the process with exit code 1.
PPCFunc UnresolvedIndirectCallStub;

}  // namespace rex::runtime
