// The guest thread dump: every guest thread's name, link register, stack pointer and the return
// addresses along its stack's back chain, read while the threads run.
#include <sys/uio.h>
#include <unistd.h>

#include "../native_graphics_system.h"
#include "guest_stack_walk.h"
#include "rex/core_log.h"
#include "rex/memory/memory.h"
#include "rex/runtime/function_dispatcher.h"
#include "rex/system/kernel_state.h"
#include "rex/system/xthread.h"

namespace tw::native {
namespace {

constexpr std::uint32_t kGuestCodeStart = 0x80000000;
// The function search goes back at most this many words.
constexpr std::uint32_t kFunctionSearchWords = 32768;
// Bounds the return addresses printed for each thread; the link register comes on top of them.
constexpr int kMaxFrames = 12;

}  // namespace

bool ReadGuestWord(std::uint8_t* host_address, std::uint32_t& value) {
  // The other threads' stacks may be freed while they are read: a failed copy, not a fault.
  std::uint32_t word = 0;
  iovec local{&word, sizeof(word)};
  iovec remote{host_address, sizeof(word)};
  // A failed call returns -1, which becomes a huge unsigned number in this comparison and so
  // counts as a mismatch. value is left untouched then.
  if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != sizeof(word)) return false;
  // The guest bytes 82 00 12 34 load as 0x34120082 on a little-endian host and become 0x82001234.
  value = __builtin_bswap32(word);
  return true;
}

void AppendGuestFrame(std::string& line, std::uint32_t address,
                      const GuestFunctionStart& is_function_start) {
  if (address >= kGuestCodeStart) {
    std::uint32_t n = address & ~3u;
    // For 0x82001234 in a function that starts at 0x82001200, the 14th try matches and gives "
    // sub_82001200+0x34". The nearest start at or below the address is taken, without checking
    // where that function ends. The search reaches back just under 128 KiB and stops at the start
    // of guest code.
    for (std::uint32_t tried = 0; tried < kFunctionSearchWords && n >= kGuestCodeStart;
         ++tried, n -= 4) {
      if (is_function_start(n)) {
        line += fmt::format(" sub_{:08X}+0x{:X}", n, address - n);
        return;
      }
    }
  }
  line += fmt::format(" {:08X}?", address);
}

void AppendGuestCallStack(std::string& line, std::uint32_t lr, std::uint32_t r1,
                          const GuestWordReader& read_word,
                          const GuestFunctionStart& is_function_start) {
  AppendGuestFrame(line, lr, is_function_start);
  std::uint32_t sp = r1;
  for (int frame = 0; frame < kMaxFrames; ++frame) {
    if (sp < 0x10000 || sp > 0xDFFFFFFF || (sp & 3)) return;
    std::uint32_t back = 0;
    if (!read_word(sp, back)) return;
    // Callers' frames lie at higher addresses, so the chain must rise strictly; this also rules
    // out loops and ends the walk at a zero link. The limits are those of sp moved up by 8, which
    // keeps back - 8 within 0x10000 to 0xDFFFFFFF.
    if (back <= sp || back < 0x10008 || back > 0xE0000007 || (back & 3)) return;
    std::uint32_t return_address = 0;
    // The return address sits 8 bytes below the caller's frame: with back = 0x70001080 it is read
    // from 0x70001078.
    if (!read_word(back - 8, return_address)) return;
    if (return_address < 0x80000000 || return_address > 0xDFFFFFFF || (return_address & 3)) {
      return;
    }
    AppendGuestFrame(line, return_address, is_function_start);
    sp = back;
  }
}

void NativeGraphicsSystem::DumpGuestThreads() {
  rex::system::KernelState* kernel = kernel_state_;
  if (!kernel) return;
  rex::memory::Memory* memory = kernel->memory();
  rex::runtime::FunctionDispatcher* dispatcher = kernel->function_dispatcher();
  auto threads = kernel->object_table()->GetObjectsByType<rex::system::XThread>(
      rex::system::XObject::Type::kThread);
  rex::corelog::Info("Native diag: {} guest threads", threads.size());
  const GuestWordReader read_word = [memory](std::uint32_t address, std::uint32_t& value) {
    // Without memory every read fails, and the line then shows the link register alone.
    return memory && ReadGuestWord(memory->TranslateVirtual(address), value);
  };
  const GuestFunctionStart is_function_start = [dispatcher](std::uint32_t address) {
    return dispatcher && dispatcher->GetFunction(address) != nullptr;
  };
  for (const auto& thread : threads) {
    rex::runtime::ThreadState* state = thread->thread_state();
    const PPCContext* context = state ? state->context() : nullptr;
    // A thread without a context gets no line, though the count logged above includes it.
    if (!context) continue;
    const auto lr = static_cast<std::uint32_t>(context->lr);
    const auto r1 = static_cast<std::uint32_t>(context->r1);
    std::string line =
        fmt::format("Native diag: thread '{}' lr={:08X} r1={:08X}:", thread->name(), lr, r1);
    AppendGuestCallStack(line, lr, r1, read_word, is_function_start);
    rex::corelog::Info("{}", line);
  }
}

}  // namespace tw::native
