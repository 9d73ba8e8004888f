// The kernel of the running title: its memory, objects, threads and services.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "rex/system/achievement_manager.h"
#include "rex/system/object_table.h"

namespace rex {
class Runtime;
}
namespace rex::memory {
class Memory;
}
namespace rex::runtime {
class FunctionDispatcher;
}

namespace rex::system {

class IGraphicsSystem;

class KernelState {
 public:
  // Becomes the process's kernel state until destroyed.
  KernelState(Runtime* runtime, memory::Memory* memory, runtime::FunctionDispatcher* dispatcher);
  ~KernelState();
  KernelState(const KernelState&) = delete;
  KernelState& operator=(const KernelState&) = delete;

  Runtime* runtime() const { return runtime_; }
  memory::Memory* memory() const { return memory_; }
  runtime::FunctionDispatcher* function_dispatcher() const { return dispatcher_; }
  util::ObjectTable* object_table() { return &object_table_; }
  AchievementManager* achievement_manager() { return &achievement_manager_; }
  // The runtime's graphics system; null without one.
  IGraphicsSystem* graphics_system() const;

  // From the executable's execution info; 0 until an image is loaded.
  uint32_t title_id() const { return title_id_; }
  void set_title_id(uint32_t title_id) { title_id_ = title_id; }

  // Marks the title as ending; kernel waits and delays return early from then on.
  void TerminateTitle();
  bool is_terminating() const { return terminating_.load(); }

  // A process-unique thread id, from 1.
  uint32_t AllocateThreadId() { return next_thread_id_.fetch_add(1); }

  // Threads started and not yet ended (guest threads also counted apart); teardown waits for
  // them.
  void OnThreadStarted(bool guest_thread) {
    running_threads_.fetch_add(1);
    if (guest_thread) running_guest_threads_.fetch_add(1);
  }
  void OnThreadEnded(bool guest_thread) {
    if (guest_thread) running_guest_threads_.fetch_sub(1);
    running_threads_.fetch_sub(1);
  }
  uint32_t running_thread_count() const { return running_threads_.load(); }
  uint32_t running_guest_thread_count() const { return running_guest_threads_.load(); }

 private:
  Runtime* runtime_;
  memory::Memory* memory_;
  runtime::FunctionDispatcher* dispatcher_;
  util::ObjectTable object_table_;
  AchievementManager achievement_manager_;
  uint32_t title_id_ = 0;
  std::atomic<bool> terminating_{false};
  std::atomic<uint32_t> next_thread_id_{1};
  std::atomic<uint32_t> running_threads_{0};
  std::atomic<uint32_t> running_guest_threads_{0};
};

// The running kernel state; null before the runtime is set up.
KernelState* kernel_state();

}  // namespace rex::system
