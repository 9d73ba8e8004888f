// bctr / bctrl: calls through the indirect-call table above the image.
#pragma once

#include <cstdint>
#include <cstring>

#include "rex/ppc/function.h"
#include "rex/ppc/memory.h"
#include "rex/ppc/runtime_services.h"

namespace rex::ppc {

// Targets this far past the end of the code still look in the table.
inline constexpr uint32_t kIndirectTableSlack = 0x10000;

// The table entry of a guest code word: one 64-bit host pointer per 4-byte word.
inline constexpr uint32_t IndirectTableEntryAddress(uint32_t table_base, uint32_t offset) {
  return table_base + offset * 2;
}

// Calls the host function of guest target t; the table lies at image base + image size.
inline void CallIndirect(PPCContext& ctx, uint8_t* base, uint32_t target, uint32_t code_base,
                         uint32_t code_size, uint32_t table_base) {
  rex::perf::IncrementCounter(rex::perf::kIndirectCallCounter, 1);
  uint32_t offset = target - code_base;  // wraps for targets below the code
  if (offset < code_size + kIndirectTableSlack) {
    PPCFunc* host;
    std::memcpy(&host, GuestToHost(base, IndirectTableEntryAddress(table_base, offset)),
                sizeof(host));
    if (host) {
      host(ctx, base);
      return;
    }
  }
  ctx.pending_indirect_target = target;
  rex::runtime::ResolveIndirectFunction(target)(ctx, base);
}

}  // namespace rex::ppc
