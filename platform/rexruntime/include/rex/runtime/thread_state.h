// The register context of one guest thread and what it runs against.
#pragma once

#include <cstdint>
#include <memory>

#include "rex/ppc/context.h"

namespace rex::memory {
class Memory;
}

namespace rex::runtime {

class ThreadState {
 public:
  // The context starts zeroed, with fpscr holding the live host control word.
  ThreadState(memory::Memory* memory, uint32_t thread_id);
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  PPCContext* context() const { return context_.get(); }
  memory::Memory* memory() const { return memory_; }
  uint32_t thread_id() const { return thread_id_; }

 private:
  memory::Memory* memory_;
  uint32_t thread_id_;
  std::unique_ptr<PPCContext> context_;
};

}  // namespace rex::runtime
