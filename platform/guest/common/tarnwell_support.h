// The support routines the guest code module's header contributes to the program: the trap
// handler, the vector shift and the "core" log category, plus the unresolved-call stop.
#pragma once

#include <spdlog/logger.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rex/logging.h"
#include "rex/ppc/ppc.h"

// The "core" category; registered once, every use shares this static.
inline rex::LogCategoryId CoreLogCategory() {
  static const rex::LogCategoryId id = rex::RegisterLogCategory("core");
  return id;
}

namespace tarnwell_support {

inline rex::LogCategoryId CpuLogCategory() {
  static const rex::LogCategoryId id = rex::RegisterLogCategory("cpu");
  return id;
}

// The two halves lis and a load's or store's displacement split an address into (@ha, @l).
constexpr uint32_t HighAdjusted(uint32_t address) { return (address + 0x8000) & 0xFFFF0000; }
constexpr int16_t Low(uint32_t address) { return static_cast<int16_t>(address & 0xFFFF); }

inline constexpr uint16_t kTrapConditional = 0;
inline constexpr uint16_t kTrapServiceDebugPrint = 20;
inline constexpr uint16_t kTrapAssert = 22;
inline constexpr uint16_t kTrapBreakpoint = 25;
inline constexpr uint16_t kTrapServiceDebugPrintAlt = 26;

// The guest text a service trap names: r4 & 0xFFFF bytes at r3, cut at the top of the address
// space so a bad length never reads past guest memory.
inline std::string_view ServiceTrapText(const PPCContext& ctx, uint8_t* base) {
  const uint32_t address = static_cast<uint32_t>(ctx.r3);
  const uint64_t room = 0x100000000ull - address;
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(ctx.r4 & 0xFFFF, room));
  return {reinterpret_cast<const char*>(rex::ppc::GuestToHost(base, address)), length};
}

}  // namespace tarnwell_support

// tw / twi: logs by type and always returns; execution continues after the trap.
inline void ppc_trap(PPCContext& ctx, uint8_t* base, uint16_t type, uint32_t address) {
  using namespace tarnwell_support;
  if (type == kTrapBreakpoint) return;
  spdlog::logger* logger = rex::GetLoggerRaw(CpuLogCategory());
  if (!logger) return;
  const spdlog::source_loc where{__FILE__, __LINE__, "ppc_trap"};
  const uint32_t lr = static_cast<uint32_t>(ctx.lr);
  switch (type) {
    case kTrapConditional:
      if (logger->should_log(spdlog::level::warn)) {
        logger->log(where, spdlog::level::warn, "conditional trap hit at 0x{:08X}, lr 0x{:08X}",
                    address, lr);
      }
      return;
    case kTrapServiceDebugPrint:
    case kTrapServiceDebugPrintAlt:
      if (logger->should_log(spdlog::level::debug)) {
        logger->log(where, spdlog::level::debug, "(service trap) {} at 0x{:08X}",
                    ServiceTrapText(ctx, base), address);
      }
      return;
    case kTrapAssert:
      if (logger->should_log(spdlog::level::warn)) {
        logger->log(where, spdlog::level::warn,
                    "assert trap (twi 31,r0,22) at 0x{:08X}, lr 0x{:08X}, r3 0x{:08X} r4 0x{:08X}",
                    address, lr, static_cast<uint32_t>(ctx.r3), static_cast<uint32_t>(ctx.r4));
      }
      return;
    default:
      if (logger->should_log(spdlog::level::warn)) {
        logger->log(where, spdlog::level::warn, "Unknown trap type {} at 0x{:08X}",
                    static_cast<unsigned>(type), address);
      }
      return;
  }
}

// vsrah: each halfword shifted right arithmetically by its count, limited to 31.
inline PPCVRegister ppc_vsrah(const PPCVRegister* value, const PPCVRegister* counts) {
  PPCVRegister result;
  for (int lane = 0; lane < 8; ++lane) {
    const int32_t wide = value->s16[lane];
    const uint32_t count = std::min<uint32_t>(counts->u16[lane], 31);
    const int32_t shifted = wide >> count;
    result.s16[lane] = static_cast<int16_t>(std::clamp<int32_t>(shifted, INT16_MIN, INT16_MAX));
  }
  return result;
}

// The stop in place of a guest call or branch whose target is no known function: a critical
// line naming both addresses, a flush, then abort().
#define PPC_UNRESOLVED_STOP(text)                                                                 \
  do {                                                                                            \
    if (spdlog::logger* stop_logger = rex::GetLoggerRaw(CoreLogCategory());                       \
        stop_logger && stop_logger->should_log(spdlog::level::critical)) {                        \
      stop_logger->log(spdlog::source_loc{__FILE__, __LINE__, __func__}, spdlog::level::critical, \
                       text);                                                                     \
    }                                                                                             \
    if (auto stop_default = rex::GetLogger()) stop_default->flush();                              \
    std::abort();                                                                                 \
  } while (false)

// A recompiled function: its body under __imp__sub_<ADDR> and a weak sub_<ADDR> that runs it,
// so a host override that defines sub_<ADDR> takes its place for direct calls and in the
// mapping table alike.
#define PPC_RECOMP_FUNC(addr)                                                  \
  PPC_FUNC(__imp__sub_##addr);                                                 \
  __attribute__((weak)) PPC_FUNC(sub_##addr) { __imp__sub_##addr(ctx, base); } \
  PPC_FUNC(__imp__sub_##addr)

// Declares what PPC_RECOMP_FUNC defines.
#define PPC_EXTERN_RECOMP_FUNC(addr) \
  PPC_EXTERN_FUNC(sub_##addr);       \
  PPC_EXTERN_FUNC(__imp__sub_##addr)

// Guest memory access inside a guest function (base in scope).
#define PPC_LOAD_U8(address) rex::ppc::LoadBE8(base, address)
#define PPC_LOAD_U16(address) rex::ppc::LoadBE16(base, address)
#define PPC_LOAD_U32(address) rex::ppc::LoadBE32(base, address)
#define PPC_LOAD_U64(address) rex::ppc::LoadBE64(base, address)
#define PPC_STORE_U8(address, value) rex::ppc::StoreBE8(base, address, value)
#define PPC_STORE_U16(address, value) rex::ppc::StoreBE16(base, address, value)
#define PPC_STORE_U32(address, value) rex::ppc::StoreBE32(base, address, value)
#define PPC_STORE_U64(address, value) rex::ppc::StoreBE64(base, address, value)
