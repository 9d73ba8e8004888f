// The guest side of the graphics system: the set-up calls of the guest's graphics driver and the
// end of every guest swap.
#include "../native_graphics_system.h"

#include "rex/core_log.h"
#include "rex/memory/memory.h"
#include "rex/perf.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/xthread.h"

namespace tw::native {
namespace {

// The mask keeps the upper 16 bits, so an address belongs to the window when they are 0x7FC8; the
// handlers find the register from the low 16 bits alone.
constexpr std::uint32_t kRegisterWindowBase = 0x7FC80000;
constexpr std::uint32_t kRegisterWindowMask = 0xFFFF0000;
constexpr std::uint32_t kRegisterWindowSize = 0xFFFF;
constexpr std::uint32_t kVblankStackSize = 0x20000;
// Entries of the gamma ramp that its log line shows.
constexpr std::uint32_t kLoggedGammaEntries[] = {1, 8, 32, 64, 128, 192, 254, 255};

// Unpacks one ramp entry as index, red, green and blue, 10 bits each; entry 128 of the identity
// ramp prints as [128]=513,513,513.
std::string GammaEntryText(std::uint32_t index, std::uint32_t entry) {
  return fmt::format("[{}]={},{},{}", index, (entry >> 20) & 0x3FF, (entry >> 10) & 0x3FF,
                     entry & 0x3FF);
}

}  // namespace

// Takes the guest side from nothing to running: provider, register window, then the vertical-blank
// thread. Every failure is returned as unsuccessful, and a later call may try again, since each
// step first checks or replaces what an earlier call left.
std::uint32_t NativeGraphicsSystem::SetupGuestGpu(rex::runtime::FunctionDispatcher* dispatcher,
                                                  rex::system::KernelState* kernel_state) {
  dispatcher_ = dispatcher;
  kernel_state_ = kernel_state;
  memory_ = dispatcher ? dispatcher->memory() : nullptr;
  // Creates the provider only if there is none yet, so this set-up and SetupPresentation may run
  // in either order.
  if (!EnsureProvider()) return rex::system::kGraphicsStatusUnsuccessful;
  if (!memory_) {
    rex::corelog::Error("Native renderer: no guest memory for the GPU register window");
    return rex::system::kGraphicsStatusUnsuccessful;
  }
  // The window is registered once for each memory object; a second set-up with the same memory
  // skips this. The range is given this object as its callback context, which MmioWrite casts
  // back.
  if (registered_memory_ != memory_) {
    if (!memory_->AddVirtualMappedRange(kRegisterWindowBase, kRegisterWindowMask,
                                        kRegisterWindowSize, this, &MmioRead, &MmioWrite)) {
      rex::corelog::Error("Native renderer: unable to register the GPU register window at {:08X}",
                          kRegisterWindowBase);
      return rex::system::kGraphicsStatusUnsuccessful;
    }
    registered_memory_ = memory_;
  }
  // A second set-up replaces the thread of the first.
  StopVblankThread();
  // Must be set before the thread is created: VblankThreadMain leaves its loop as soon as it reads
  // false, and StopVblankThread has just cleared the flag if there was an earlier thread.
  vblank_running_.store(true);
  auto* thread = new rex::system::XHostThread(kernel_state, kVblankStackSize, 0,
                                              [this] { return VblankThreadMain(); });
  vblank_thread_ = rex::system::object_ref<rex::system::XHostThread>(thread);
  thread->set_name("Native VSync");
  if (thread->Create() != rex::X_STATUS_SUCCESS) {
    rex::corelog::Error("Native renderer: unable to start the vertical-blank thread");
    vblank_running_.store(false);
    // Dropping the reference makes StopVblankThread return at once instead of waiting for a thread
    // that never started.
    vblank_thread_.reset();
    return rex::system::kGraphicsStatusUnsuccessful;
  }
  rex::corelog::Info(
      "Native renderer: guest GPU side ready (MMIO 0x7FC80000 registered, vblank thread started)");
  return rex::system::kGraphicsStatusSuccess;
}

void NativeGraphicsSystem::SetInterruptCallback(std::uint32_t callback, std::uint32_t user_data) {
  // Both values share one atomic word, callback in the upper half, so the vertical-blank thread
  // can't pair a new callback with old user data. Callback 82001000 with data 40 becomes
  // 8200100000000040. A callback of 0 turns the interrupts off.
  interrupt_callback_.store(std::uint64_t{callback} << 32 | user_data);
  rex::corelog::Info("Native renderer: SetInterruptCallback({:08X}, {:08X})", callback, user_data);
}

// Only records where the ring lies. The size comes as a power of two, so 12 means 4096 bytes.
void NativeGraphicsSystem::InitializeRingBuffer(std::uint32_t address, std::uint32_t size_log2) {
  ring_base_.store(address);
  ring_size_log2_.store(size_log2);
  rex::corelog::Info(
      "Native renderer: XDK ring buffer at {:08X} (2^{} bytes) - packets are discarded, never "
      "parsed",
      address, size_log2);
}

void NativeGraphicsSystem::EnableReadPointerWriteBack(std::uint32_t address,
                                                      std::uint32_t block_size_log2) {
  // MmioWrite stores the guest's write pointer at this address on each kick; 0 means no
  // write-back.
  read_pointer_write_back_.store(address);
  rex::corelog::Info("Native renderer: ring read-pointer write-back at {:08X} (block 2^{})",
                     address, block_size_log2);
}

// Closes a guest swap. SwapOverride calls it after the renderer has ended its frame, so by then it
// is settled whether the renderer presented the picture itself.
void NativeGraphicsSystem::OnSwapDone(std::uint32_t front_buffer) {
  {
    std::lock_guard lock(gamma_mutex_);
    // The version moves only when an entry really changes, so an unchanged ramp is not logged
    // again, and the budget bounds the lines for a ramp that changes every frame. The lock keeps
    // register writes out while the entries are read.
    if (gamma_lut_.version != last_logged_gamma_version_ && gamma_logs_left_ > 0) {
      --gamma_logs_left_;
      last_logged_gamma_version_ = gamma_lut_.version;
      const bool identity = gamma_lut_.entries == GammaLut::IdentityRamp();
      std::string entries;
      for (std::uint32_t index : kLoggedGammaEntries) {
        entries += (entries.empty() ? "" : " ") + GammaEntryText(index, gamma_lut_.entries[index]);
      }
      rex::corelog::Info(
          "Native renderer: guest display gamma ramp (version {}, identity {}, pwl writes {}): {}",
          gamma_lut_.version, identity, gamma_lut_.pwl_writes, entries);
    }
  }
  // Counted before presenting, so PresentFrame sees 1 for the first swap and logs it.
  swap_count_.fetch_add(1);
  rex::SetFrameNumber(rex::GetFrameNumber() + 1);
  // The placeholder is drawn only when PresentFromRenderer did not deliver this frame. The flag is
  // cleared afterwards so that one success does not hide the placeholder on later swaps.
  if (!presented_by_renderer_) PresentFrame(front_buffer);
  presented_by_renderer_ = false;
}

}  // namespace tw::native
