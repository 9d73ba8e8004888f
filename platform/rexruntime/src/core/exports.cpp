// The kernel exports the guest code module imports.
#include "rex/kernel/exports.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/kernel_interval.h"
#include "core/thread_termination.h"
#include "rex/chrono.h"
#include "rex/kernel/xboxkrnl/video.h"
#include "rex/logging.h"
#include "rex/memory/memory.h"
#include "rex/perf.h"
#include "rex/ppc/memory.h"
#include "rex/runtime.h"
#include "rex/system/graphics_system.h"
#include "rex/system/kernel_state.h"
#include "rex/system/xthread.h"

namespace {

using rex::X_STATUS;
using rex::system::KernelState;

// Blocking calls wake this often (20 ms, in 100 ns units) to notice the title's termination.
constexpr uint64_t kWaitSliceUnits = 20ull * 10'000;
// In bytes; DbgPrint cuts longer text here, which also bounds the read when no zero follows.
constexpr size_t kMaxDbgPrintLength = 1024;

// Takes the low half of a 64-bit guest register, which holds the address, handle or other 32-bit
// argument: 0xFFFFFFFF82001000 becomes 0x82001000.
uint32_t Arg(uint64_t reg) { return static_cast<uint32_t>(reg); }

// Leaves the calling export by an exception, so nothing after the call runs and r3 gets no status.
// Without a kernel state it does nothing.
void EndIfTerminating(KernelState* kernel) {
  if (kernel && kernel->is_terminating()) throw rex::system::ThreadTerminated{};
}

rex::LogCategoryId KernelLogCategory() {
  static const rex::LogCategoryId id = rex::RegisterLogCategory("kernel");
  return id;
}

// The guest text at address, up to its zero or the end of its memory; none when the address is
// not in guest memory.
std::optional<std::string> GuestText(KernelState* kernel, uint8_t* base, uint32_t address) {
  rex::memory::Memory* memory = kernel ? kernel->memory() : nullptr;
  if (!memory) return std::nullopt;
  std::string text;
  for (uint32_t a = address; text.size() < kMaxDbgPrintLength; ++a) {
    // Heaps are asked only for the first byte and at each page start, as the answer holds for a
    // whole page. The mask needs the page size to be a power of two.
    if (a == address || (a & (rex::memory::kPageSize - 1)) == 0) {
      rex::memory::BaseHeap* heap = memory->LookupHeap(a);
      // Physical heaps count as readable throughout; in other heaps the page must be allocated.
      if (!heap || (!heap->is_physical() && !heap->IsAllocated(a, 1))) {
        // An unreadable first byte means no text at all, while a later unreadable page just ends
        // the text gathered so far.
        if (a == address) return std::nullopt;
        break;
      }
    }
    char c = static_cast<char>(rex::ppc::LoadBE8(base, a));
    if (!c) break;
    text += c;
  }
  return text;
}

}  // namespace

PPC_FUNC(__imp__XGetGameRegion) { ctx.r3 = 0xFFFF; }

PPC_FUNC(__imp__KeQueryPerformanceFrequency) {
  ctx.r3 = rex::chrono::Clock::guest_tick_frequency();
}

// Sleeps in slices rather than once, so that a long delay cannot hold up the title's termination.
// A zero interval address counts as a zero delay.
PPC_FUNC(__imp__KeDelayExecutionThread) {
  KernelState* kernel = rex::system::kernel_state();
  uint32_t interval_address = Arg(ctx.r5);
  int64_t interval =
      interval_address ? static_cast<int64_t>(rex::ppc::LoadBE64(base, interval_address)) : 0;
  uint64_t units = rex::system::IntervalUnits(interval);
  // A zero delay would skip the loop below, so the termination check is made here too before
  // giving way to other threads.
  if (units == 0) {
    EndIfTerminating(kernel);
    std::this_thread::yield();
  }
  while (units > 0) {
    EndIfTerminating(kernel);
    // The slice never exceeds what is left, so the unsigned count ends exactly at zero: 50 ms is
    // 500,000 units and sleeps as 200,000, 200,000 and 100,000.
    uint64_t slice = std::min(units, kWaitSliceUnits);
    std::this_thread::sleep_for(std::chrono::nanoseconds(slice * 100));
    units -= slice;
  }
  ctx.r3 = rex::X_STATUS_SUCCESS;
}

// The swap is counted and the frame number advances even without a graphics system, so a run
// without graphics still makes progress in frames.
PPC_FUNC(__imp__VdSwap) {
  KernelState* kernel = rex::system::kernel_state();
  rex::perf::IncrementCounter(rex::perf::CounterId::kGuestSwaps, 1);
  if (rex::system::IGraphicsSystem* graphics = kernel ? kernel->graphics_system() : nullptr) {
    graphics->Swap(Arg(ctx.r3), Arg(ctx.r4), Arg(ctx.r5));
  }
  rex::SetFrameNumber(rex::GetFrameNumber() + 1);
  ctx.r3 = rex::X_STATUS_SUCCESS;
}

namespace {

// Null when there is no kernel state or no graphics system; the exports below then skip their work
// and still report success.
rex::system::IGraphicsSystem* GraphicsSystem() {
  KernelState* kernel = rex::system::kernel_state();
  return kernel ? kernel->graphics_system() : nullptr;
}

}  // namespace

PPC_FUNC(__imp__VdSetGraphicsInterruptCallback) {
  if (rex::system::IGraphicsSystem* graphics = GraphicsSystem()) {
    graphics->SetInterruptCallback(Arg(ctx.r3), Arg(ctx.r4));
  }
  ctx.r3 = rex::X_STATUS_SUCCESS;
}

PPC_FUNC(__imp__VdInitializeRingBuffer) {
  if (rex::system::IGraphicsSystem* graphics = GraphicsSystem()) {
    graphics->InitializeRingBuffer(Arg(ctx.r3), Arg(ctx.r4));
  }
  ctx.r3 = rex::X_STATUS_SUCCESS;
}

PPC_FUNC(__imp__VdEnableRingBufferRPtrWriteBack) {
  if (rex::system::IGraphicsSystem* graphics = GraphicsSystem()) {
    graphics->EnableReadPointerWriteBack(Arg(ctx.r3), Arg(ctx.r4));
  }
  ctx.r3 = rex::X_STATUS_SUCCESS;
}

// Fills a host record first, then copies it to the guest address in r3. No status is returned: r3
// keeps the address.
PPC_FUNC(__imp__VdQueryVideoMode) {
  rex::system::X_VIDEO_MODE mode;
  rex::kernel::xboxkrnl::VdQueryVideoMode(&mode);
  const uint32_t address = Arg(ctx.r3);
  // The record's fields are big-endian already: copied as bytes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&mode);
  for (uint32_t i = 0; i < sizeof(mode); ++i) rex::ppc::StoreBE8(base, address + i, bytes[i]);
}

PPC_FUNC(__imp__MmGetPhysicalAddress) {
  ctx.r3 = rex::memory::Memory::GetPhysicalAddress(Arg(ctx.r3));
}

PPC_FUNC(__imp__ExCreateThread) {
  KernelState* kernel = rex::system::kernel_state();
  if (!kernel) {
    ctx.r3 = rex::X_STATUS_UNSUCCESSFUL;
    return;
  }
  uint32_t handle_address = Arg(ctx.r3);
  uint32_t thread_id_address = Arg(ctx.r5);
  auto* thread = new rex::system::XThread(kernel, Arg(ctx.r4), Arg(ctx.r6), Arg(ctx.r7),
                                          Arg(ctx.r8), Arg(ctx.r9), false);
  // Keeps the thread object alive until this function returns, so its handle and id can still be
  // read after Create.
  rex::system::object_ref<rex::system::XThread> ref(thread);
  X_STATUS status = thread->Create();
  if (status == rex::X_STATUS_SUCCESS) {
    // Either output address may be zero when the guest does not want that value. Neither is
    // written when creation fails.
    if (handle_address) rex::ppc::StoreBE32(base, handle_address, thread->handle());
    if (thread_id_address) rex::ppc::StoreBE32(base, thread_id_address, thread->thread_id());
  }
  ctx.r3 = status;
}

PPC_FUNC(__imp__NtWaitForSingleObjectEx) {
  KernelState* kernel = rex::system::kernel_state();
  // The lookup returns a counted reference, so the object outlives the wait even if another thread
  // closes the handle meanwhile.
  auto object = kernel ? kernel->object_table()->LookupObject(Arg(ctx.r3))
                       : rex::system::object_ref<rex::system::XObject>();
  if (!object) {
    ctx.r3 = rex::X_STATUS_INVALID_HANDLE;
    return;
  }
  uint32_t timeout_address = Arg(ctx.r6);
  // No timeout address means no limit: the loop then ends only by a signal or by termination.
  bool forever = timeout_address == 0;
  int64_t timeout = forever ? 0 : static_cast<int64_t>(rex::ppc::LoadBE64(base, timeout_address));
  uint64_t units = rex::system::IntervalUnits(timeout);
  for (;;) {
    EndIfTerminating(kernel);
    uint64_t slice = forever ? kWaitSliceUnits : std::min(units, kWaitSliceUnits);
    // Negated because the kernel marks relative times as negative: a slice of 200,000 is passed as
    // -200,000, which Wait turns back into 200,000.
    uint64_t relative = 0ull - slice;
    // A zero timeout still gets here once with an empty slice, so it polls the object before
    // reporting a timeout.
    if (object->Wait(0, 0, 0, &relative) == rex::X_STATUS_SUCCESS) {
      ctx.r3 = rex::X_STATUS_SUCCESS;
      return;
    }
    if (!forever) {
      units -= slice;
      if (units == 0) {
        ctx.r3 = rex::X_STATUS_TIMEOUT;
        return;
      }
    }
  }
}

PPC_FUNC(__imp__NtClose) {
  KernelState* kernel = rex::system::kernel_state();
  // Drops the table's reference only; the object lives on while others, such as a waiting thread,
  // hold theirs.
  bool closed = kernel && kernel->object_table()->RemoveHandle(Arg(ctx.r3));
  ctx.r3 = closed ? rex::X_STATUS_SUCCESS : rex::X_STATUS_INVALID_HANDLE;
}

// Logs the guest's text as it stands: conversions such as %d are not filled in, as no other
// argument register is read.
PPC_FUNC(__imp__DbgPrint) {
  KernelState* kernel = rex::system::kernel_state();
  uint32_t address = Arg(ctx.r3);
  std::optional<std::string> text = GuestText(kernel, base, address);
  if (spdlog::logger* logger = rex::GetLoggerRaw(KernelLogCategory())) {
    if (!text) {
      logger->warn("DbgPrint: text at {:08X} is not in guest memory", address);
    } else {
      while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
      // Passed as an argument, not as the format, so braces in guest text are harmless to the
      // formatter.
      logger->info("DbgPrint: {}", *text);
    }
  }
  ctx.r3 = rex::X_STATUS_SUCCESS;
}
