// The mapping table lookup, the indirect-call table and running guest functions on a context.
#include "rex/runtime/function_dispatcher.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/internal_log.h"
#include "process_reset.h"
#include "rex/memory/memory.h"
#include "rex/ppc/fp_control.h"
#include "rex/ppc/indirect_call.h"
#include "rex/ppc/runtime_services.h"
#include "rex/runtime/thread_state.h"
#include "rex/system/kernel_state.h"

namespace rex::runtime {
namespace {

// One for each of r3 to r10, the registers that Execute fills.
constexpr size_t kMaxArgs = 8;
// Calls of addresses without a function are logged up to this many times per process.
constexpr uint32_t kMissingFunctionLogBudget = 16;
std::atomic<uint32_t> missing_function_logs{0};
const tarnwell::ProcessStateReset refill_missing_function_logs([] {
  missing_function_logs.store(0);
});

}  // namespace

ThreadState::ThreadState(memory::Memory* memory, uint32_t thread_id)
    : memory_(memory), thread_id_(thread_id), context_(std::make_unique<PPCContext>()) {
  // Execute loads the host's control word from this context, so it has to be filled in before the
  // first call.
  ppc::CaptureHostFPControl(*context_);
}

FunctionDispatcher::FunctionDispatcher(memory::Memory* memory, const PPCImageInfo& image)
    : memory_(memory), image_(image) {
  if (!image_.func_mappings) return;
  // The table ends at the entry where both fields are zero; an entry with only one of them set
  // still counts.
  while (image_.func_mappings[mapping_count_].guest || image_.func_mappings[mapping_count_].host) {
    ++mapping_count_;
  }
}

uint32_t FunctionDispatcher::indirect_table_size() const {
  // Guest instructions take four bytes and host pointers eight, so the table needs two bytes for
  // each byte of code and slack.
  return (image_.code_size + ppc::kIndirectTableSlack) * 2;
}

PPCFunc* FunctionDispatcher::GetFunction(uint32_t guest_address) const {
  const PPCFuncMapping* begin = image_.func_mappings;
  const PPCFuncMapping* end = begin + mapping_count_;
  // The binary search needs the mappings sorted by guest address. It finds the first entry not
  // below the address, so the equality test is what turns away addresses inside a function or
  // between two.
  const PPCFuncMapping* it = std::lower_bound(
      begin, end, guest_address,
      [](const PPCFuncMapping& entry, uint32_t address) { return entry.guest < address; });
  if (it == end || it->guest != guest_address) return nullptr;
  return it->host;
}

size_t FunctionDispatcher::FillIndirectTable() {
  size_t written = 0;
  uint32_t table = indirect_table_address();
  for (size_t i = 0; i < mapping_count_; ++i) {
    const PPCFuncMapping& entry = image_.func_mappings[i];
    uint32_t offset = entry.guest - image_.code_base;
    // One unsigned comparison rejects both sides: with a code base of 0x82000000, a guest address
    // of 0x81FFFFFC gives the offset 0xFFFFFFFC.
    if (offset >= image_.code_size + ppc::kIndirectTableSlack || !entry.host) continue;
    PPCFunc* host = entry.host;
    // The pointer is stored in host byte order, unlike guest data, which is big-endian.
    std::memcpy(memory_->TranslateVirtual(ppc::IndirectTableEntryAddress(table, offset)), &host,
                sizeof(host));
    ++written;
  }
  return written;
}

// Runs a guest function on the thread's own context and puts the context back afterwards, so it
// can be called in the middle of other guest code. An unknown address or a missing thread state
// gives 0, which a caller cannot tell from a function that returned 0.
uint64_t FunctionDispatcher::Execute(ThreadState* thread_state, uint32_t address,
                                     const uint64_t* args, size_t arg_count) {
  PPCFunc* fn = GetFunction(address);
  if (!fn) {
    if (missing_function_logs.fetch_add(1) < kMissingFunctionLogBudget) {
      RuntimeLog(spdlog::level::warn, "Dispatcher: no guest function at {:08X}; the call returns 0",
                 address);
    }
    return 0;
  }
  if (!thread_state) return 0;
  PPCContext& ctx = *thread_state->context();
  PPCContext saved = ctx;
  uint64_t* arg_registers[kMaxArgs] = {&ctx.r3, &ctx.r4, &ctx.r5, &ctx.r6,
                                       &ctx.r7, &ctx.r8, &ctx.r9, &ctx.r10};
  // Arguments past the eighth are dropped. Registers without an argument keep the interrupted
  // code's values.
  for (size_t i = 0; i < std::min(arg_count, kMaxArgs); ++i) *arg_registers[i] = args[i];
  ctx.lr = 0;
  fn(ctx, memory_->virtual_membase());
  // Read before the context is restored, which overwrites r3.
  uint64_t result = ctx.r3;
  ctx = saved;
  // The interrupted code's control word, as its context says.
  _mm_setcsr(ctx.fpscr);
  return result;
}

uint64_t FunctionDispatcher::ExecuteInterrupt(ThreadState* thread_state, uint32_t address,
                                              const uint64_t* args, size_t arg_count) {
  return Execute(thread_state, address, args, arg_count);
}

void UnresolvedIndirectCallStub(PPCContext& ctx, uint8_t* base) {
  RuntimeLog(spdlog::level::critical,
             "[FATAL] Unresolved indirect call to 0x{:08X} (lr 0x{:08X}); stopping",
             ctx.pending_indirect_target, static_cast<uint32_t>(ctx.lr));
  // _Exit runs no exit handlers or destructors, so the message above has to be flushed first.
  FlushLogging();
  std::_Exit(1);
}

// Never returns null, so the result can be called without a test. An unmapped address ends the
// process when the stub is called, not at this lookup.
PPCFunc* ResolveIndirectFunction(uint32_t guest_address) {
  system::KernelState* kernel = system::kernel_state();
  FunctionDispatcher* dispatcher = kernel ? kernel->function_dispatcher() : nullptr;
  PPCFunc* fn = dispatcher ? dispatcher->GetFunction(guest_address) : nullptr;
  return fn ? fn : &UnresolvedIndirectCallStub;
}

}  // namespace rex::runtime
